#!/usr/bin/env bash
# Checks under Wine that Kolvar records its decisions in the event log as the machine policy asks.
# Usage: tests/event_log/event-log.sh BUILD_DIR KOLVAR_EXE   (a CTest test)
#
# Sets HKLM\Software\Policies\Kolvar, value EventLog, with Wine's reg.exe in
# the tests' prefix, runs Kolvar on fresh files with Wine's eventlog channel
# on (ReportEventW prints each event's strings there: warnings under
# warn+eventlog, information under trace+eventlog) and fixme+advapi (where
# ReportEventW prints each call's type, category and event ID), and checks
# each run's events, that files go or stay as they do without the policy,
# and the exit code. The value found before is put back at the end, and runs of this test
# in the same prefix wait for each other. BUILD_DIR holds hold_open.exe; a
# 32-bit Kolvar.exe is skipped with exit code 77 where this machine cannot
# run 32-bit programs.
set -euo pipefail
kolvar_script=event-log
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"

[ $# -eq 2 ] || die "usage: event-log.sh BUILD_DIR KOLVAR_EXE"
build="$(cd "$1" && pwd)" || die "no folder $1"
kolvar="$2"
holder="$build/hold_open.exe"
for exe in "$kolvar" "$holder"; do
  [ -f "$exe" ] || die "$exe is missing; build first"
done
why="$("$wine_tools/how-32bit-runs.sh" -v "$kolvar")" || skip_32bit "$why"

key='HKLM\Software\Policies\Kolvar'
work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-event-log.XXXXXX")"
win_work="$(windows_path "$work")"

# Wine's programs run with the lock's descriptor (9) and the holder's input
# (8) closed: a Wine service one of them starts outlives it and would hold
# the lock for good, or keep the holder from ever seeing the end of its
# input. Output goes to files: a pipe read to its end can hang on those
# services too.
mkdir -p "$(dirname "$wine_prefix")"
exec 9>"$wine_prefix.event-log.lock"
flock 9
wine_quiet() { "$wine_run" "$@" >"$work/wine.out" 2>&1 8>&- 9>&-; }

# The value as it was: "TYPE DATA", or nothing when it is absent.
wine_quiet reg.exe query "$key" /v EventLog || true
before="$(tr -d '\r' <"$work/wine.out" | awk '$1 == "EventLog" { print $2, $3 }')"
set_policy() {  # TYPE DATA, or nothing to remove the key
  if [ $# -eq 0 ]; then
    wine_quiet reg.exe delete "$key" /f || true
  else
    wine_quiet reg.exe add "$key" /v EventLog /t "$1" /d "$2" /f \
      || die "reg.exe could not set the policy: $(cat "$work/wine.out")"
  fi
}
holder_pid=""
# Closes the holder's input, which ends it; a kill only if it lingers.
stop_holder() {
  exec 8>&-
  [ -n "$holder_pid" ] || return 0
  for _ in $(seq 300); do kill -0 "$holder_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$holder_pid" 2>/dev/null || true
  wait "$holder_pid" 2>/dev/null || true
  holder_pid=""
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_holder
  if [ -n "$before" ]; then set_policy "${before% *}" "${before#* }"; else set_policy; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
flag() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs Kolvar with ARGUMENT as argument 1; its events' strings go to
# $work/events, one line each: "warn TEXT" or "trace TEXT" as Wine prints the
# string, and its ReportEventW calls to $work/calls, one line each: "TYPE
# CATEGORY ID" in decimal.
run_kolvar_on() {  # what, argument
  local status=0
  KOLVAR_WINEDEBUG=warn+eventlog,trace+eventlog,fixme+advapi \
    "$wine_run" "$kolvar" "$2" </dev/null >"$work/out" 2>"$work/err" 8>&- 9>&- || status=$?
  [ "$status" -eq 0 ] || flag "$1: exit code $status"
  sed -n 's/^[0-9a-f]*:\(warn\|trace\):eventlog:ReportEventW \(.*\)$/\1 \2/p' "$work/err" \
    >"$work/events"
  sed -n 's/^[0-9a-f]*:fixme:advapi:ReportEventW ([0-9a-fA-F]*,0x\([0-9a-f]*\),0x\([0-9a-f]*\),0x\([0-9a-f]*\),.*$/\1 \2 \3/p' \
    "$work/err" | while read -r type category id; do
    echo "$((16#$type)) $((16#$category)) $((16#$id))"
  done >"$work/calls"
}
# The same on FILE in the work folder.
run_kolvar() { run_kolvar_on "$1" "$win_work\\$2"; }  # what, file name
expect_events() {  # what, count
  local count calls
  count=$(wc -l <"$work/events")
  calls=$(wc -l <"$work/calls")
  [ "$count" -eq "$2" ] || flag "$1: $count events, expected $2: $(cat "$work/events")"
  [ "$calls" -eq "$2" ] || flag "$1: $calls ReportEventW calls, expected $2: $(cat "$work/calls")"
}
# The one event is of this type (warn: EVENTLOG_WARNING_TYPE, 2; trace:
# EVENTLOG_INFORMATION_TYPE, 4), category 0 and ID, and begins with the trace
# line's start, backslashes and quotes as Wine escapes them.
expect_event() {  # what, type, event ID, start of the text
  local type_code=4
  [ "$2" = warn ] && type_code=2
  expect_events "$1" 1
  grep -qF "$2 L\"$4" "$work/events" || flag "$1: expected a $2 event \"$4...\": $(cat "$work/events")"
  [ "$(cat "$work/calls")" = "$type_code 0 $3" ] \
    || flag "$1: expected ReportEventW type $type_code, category 0, ID $3: $(cat "$work/calls")"
}
expect_gone() { [ ! -e "$work/$2" ] || flag "$1: $2 was not removed"; }
expect_kept() { [ -e "$work/$2" ] || flag "$1: $2 was removed"; }
new_file() { printf 'Kolvar event log test\r\n' >"$work/$1" && chmod a-w "$work/$1"; }
# What Wine's debug output makes of Windows path text: each \ doubled.
escaped() { local path="$win_work\\$1"; printf '%s' "${path//\\/\\\\}"; }

echo "no policy: no event"
set_policy
new_file plain.txt
run_kolvar "no policy" plain.txt
expect_events "no policy" 0
expect_gone "no policy" plain.txt

# The four bytes of a REG_DWORD 2, but not that type.
echo "a value of the wrong type: no event"
set_policy REG_BINARY 02000000
new_file binary.txt
run_kolvar "REG_BINARY 02000000" binary.txt
expect_events "REG_BINARY 02000000" 0
expect_gone "REG_BINARY 02000000" binary.txt

echo "level 2: one event each run, naming the file"
set_policy REG_DWORD 2
new_file every.txt
run_kolvar "level 2, removed" every.txt
expect_event "level 2, removed" trace 100 "Kolvar: removed; argument 1: \\\"$(escaped every.txt)\\\""
expect_gone "level 2, removed" every.txt
run_kolvar "level 2, missing" missing.txt
expect_event "level 2, missing" trace 103 "Kolvar: left alone: not found (error 2 ERROR_FILE_NOT_FOUND); argument 1: \\\"$(escaped missing.txt)\\\""

echo "level 1: nothing for a removed file, a warning for one held open"
set_policy REG_DWORD 1
new_file removed.txt
run_kolvar "level 1, removed" removed.txt
expect_events "level 1, removed" 0
expect_gone "level 1, removed" removed.txt
new_file busy.txt
mkfifo "$work/holder.in"
"$wine_run" "$holder" "$win_work\\busy.txt" <"$work/holder.in" >"$work/holder.out" 2>/dev/null 9>&- &
holder_pid=$!
exec 8>"$work/holder.in"
for _ in $(seq 1200); do
  grep -q ready "$work/holder.out" 2>/dev/null && break
  kill -0 "$holder_pid" 2>/dev/null || die "hold_open.exe ended before it held the file"
  sleep 0.1
done
grep -q ready "$work/holder.out" || die "hold_open.exe did not hold the file within 120 s"
run_kolvar "level 1, held open" busy.txt
stop_holder
expect_event "level 1, held open" warn 200 "Kolvar: not removed (error 32 ERROR_SHARING_VIOLATION); argument 1: \\\"$(escaped busy.txt)\\\""
expect_kept "level 1, held open" busy.txt

# Wine answers a name on a share that does not answer with error 66
# (ERROR_BAD_DEV_TYPE) for the attributes and lists nothing: the entry may
# still be there, so it is a warning, 207, at both levels. Links (106, 206)
# cannot be made here: Wine makes no symbolic links, shows a Unix one to a
# file as the file itself and a dangling one as not found.
unreachable='\\host\share\f'
for level in 1 2; do
  echo "level $level: a warning for a name on a share that does not answer"
  set_policy REG_DWORD "$level"
  run_kolvar_on "level $level, unreachable share" "$unreachable"
  expect_event "level $level, unreachable share" warn 207 "Kolvar: left alone: attributes unreadable and not listed as a file (error 66); argument 1: \\\"${unreachable//\\/\\\\}\\\""
done

[ "$failures" -eq 0 ] || die "$failures checks failed"
echo "every check passed"
