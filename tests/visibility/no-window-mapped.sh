#!/usr/bin/env bash
# Checks under Xvfb that Kolvar never maps a window, while controls that do are seen.
# Usage: tests/visibility/no-window-mapped.sh BUILD_DIR KOLVAR_EXE   (a CTest test)
#
# Runs Kolvar on real files with Wine's X11 driver while watching every
# top-level X window, and fails if any window is mapped during its runs.
# Control programs that do show a window must be seen mapped the same way,
# or the watcher is broken and nothing it reports for Kolvar counts.
# Kolvar's terminate handler, built into a probe, is watched the same way.
# BUILD_DIR holds the helper programs; a 32-bit Kolvar.exe is skipped with
# exit code 77 where this machine cannot run 32-bit programs.
set -euo pipefail
kolvar_script=no-window-mapped
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"

[ $# -eq 2 ] || die "usage: no-window-mapped.sh BUILD_DIR KOLVAR_EXE"
build="$(cd "$1" && pwd)" || die "no folder $1"
kolvar="$2"
probe="$build/show_window_probe.exe"
launcher="$build/launch_with_show.exe"
terminate_probe="$build/terminate_probe.exe"

failures=0
flag() { echo "FAIL: $*"; failures=$((failures + 1)); }

for exe in "$kolvar" "$probe" "$launcher" "$terminate_probe"; do
  [ -f "$exe" ] || die "$exe is missing; build first"
done
why="$("$wine_tools/how-32bit-runs.sh" -v "$kolvar")" || skip_32bit "$why"
for tool in Xvfb xev xprop timeout stdbuf x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || die "$tool is not installed (tools/install-deps.sh)"
done

# Seconds for one run (a Kolvar run takes well under one) and for the first,
# which may have to create the prefix; 32-bit code under emulation is about
# five times slower.
run_timeout=30
first_timeout=120
decide_i386_mode
if [ "$(pe_arch "$kolvar")" = x86 ] && [ "$i386_mode" = emulated ]; then
  run_timeout=150
  first_timeout=600
fi

# A prefix of its own: the project's usual one runs with the null driver,
# which never talks to X and would make this test pass vacuously.
export KOLVAR_WINEPREFIX="$build/wineprefix-x11" KOLVAR_WINE_GRAPHICS=x11
# Wine's server is called directly below and must find the same prefix.
export WINEPREFIX="$KOLVAR_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-visibility.XXXXXX")"
events="$work/events"
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ -z "${xev_pid:-}" ] || kill "$xev_pid" 2>/dev/null || true
  if [ -d "$WINEPREFIX" ]; then
    "$wine_server" -k >/dev/null 2>&1 || true
    timeout 20 "$wine_server" -w >/dev/null 2>&1 || true
  fi
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The server picks a free display itself and reports it once it accepts clients.
Xvfb -displayfd 9 -nolisten tcp -noreset -screen 0 1024x768x24 \
  9>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  grep -qx '[0-9]\+' "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; die "Xvfb did not start"; }
  sleep 0.1
done
grep -qx '[0-9]\+' "$work/display" || die "Xvfb reported no display"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
echo "Xvfb on $DISPLAY, Wine prefix $WINEPREFIX"

# Runs one Wine program with its output kept for diagnostics; sets `code`.
run_wine() {
  local limit=$1 log=$2; shift 2
  code=0
  timeout -k 5 "$limit" "$wine_run" "$@" </dev/null >"$log" 2>&1 || code=$?
  if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
    cat "$log"
    die "$* still running after ${limit}s"
  fi
}

# Unwatched set-up: creating the prefix maps windows of its own, and the first
# window of a session starts Wine's background processes. A persistent
# wineserver keeps those processes up, so watched runs see only themselves.
start=$(now_ms)
run_wine "$first_timeout" "$work/warm-up-1.log" "$probe"
[ "$code" -eq 1 ] || { cat "$work/warm-up-1.log"; die "the window probe does not run under Wine ($code)"; }
timeout 30 "$wine_server" -w || die "Wine's server did not go idle"
"$wine_server" -p </dev/null >/dev/null 2>&1
run_wine "$run_timeout" "$work/warm-up-2.log" "$probe"
[ "$code" -eq 1 ] || { cat "$work/warm-up-2.log"; die "the window probe failed in the persistent session ($code)"; }
echo "set-up: $(($(now_ms) - start)) ms"

# Every top-level window is a child of the root (no window manager runs), so
# the root's substructure events show each map; property events on the root
# carry the marks that bracket each run.
stdbuf -oL xev -root -event substructure -event property </dev/null >"$events" 2>&1 &
xev_pid=$!

marks=0
mark() {  # sets a fresh root property, waits until the watcher reports it
  marks=$((marks + 1))
  last_mark="_KOLVAR_MARK_$marks"
  local i
  for i in $(seq 200); do
    # Set again now and then: the watcher may not have been listening yet.
    if [ $((i % 20)) -eq 1 ]; then xprop -root -f "$last_mark" 8s -set "$last_mark" x; fi
    grep -qF "($last_mark)" "$events" && return 0
    kill -0 "$xev_pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$events"
  die "the X event watcher does not report events"
}
# The events from one mark to another, one line each (xev ends each with a blank line).
between() { sed -n "/($1)/,/($2)/p" "$events" | awk -v RS= '{ gsub(/\n */, " "); print }'; }
# The events since a mark, the same way.
since() { sed -n "/($1)/,\$p" "$events" | awk -v RS= '{ gsub(/\n */, " "); print }'; }

# Waits for a quiet second, so leftovers of the set-up are not blamed on a run.
for _ in $(seq 20); do
  mark; from=$last_mark
  sleep 1
  mark
  between "$from" "$last_mark" | grep -qE '^(Create|Map)Notify' || break
  echo "X is not quiet yet"
done

runs=0
# One watched run. expect: "shown" (a control: at least one window must be
# mapped) or "hidden" (none may be). removes: a file that must be gone
# afterwards, or "-". Then the program and its arguments.
watched_run() {
  local expect=$1 want_code=$2 removes=$3 what=$4; shift 4
  runs=$((runs + 1))
  local log="$work/run-$runs.log" failed_before=$failures from to created maps started elapsed
  mark; from=$last_mark
  started=$(now_ms)
  run_wine "$run_timeout" "$log" "$@"
  elapsed=$(($(now_ms) - started))
  # The run has ended; this lets the server pass on whatever it sent last.
  sleep 0.5
  # A control's window may come up after its program has ended (a console
  # window belongs to the console host, which outlives the program), late on
  # a busy machine. Wait for it, so it is neither missed nor blamed on the
  # next run.
  if [ "$expect" = shown ]; then
    local i
    for i in $(seq 100); do
      since "$from" | grep '^MapNotify' >/dev/null && break  # not -q: no broken pipe
      sleep 0.1
    done
  fi
  mark; to=$last_mark
  created="$(between "$from" "$to" | grep -c '^CreateNotify' || true)"
  maps="$(between "$from" "$to" | grep -c '^MapNotify' || true)"
  echo "$what: exit code $code, X windows created $created, mapped $maps; $elapsed ms"

  if [ "$expect" = shown ] && [ "$maps" -eq 0 ]; then
    flag "watcher broken: $what was not seen mapped"
  elif [ "$expect" = hidden ] && [ "$maps" -ne 0 ]; then
    flag "$what mapped a window:"
    local id
    for id in $(between "$from" "$to" | sed -n 's/^MapNotify.* window \(0x[0-9a-f]*\),.*/\1/p'); do
      between "$from" "$to" | grep "^CreateNotify.* window $id," | sed 's/^/    /'
    done
  fi
  [ "$code" -eq "$want_code" ] || flag "$what: exit code $code, expected $want_code"
  if [ "$removes" != - ] && [ -e "$removes" ]; then flag "$what: $removes is still there"; fi
  if [ "$failures" -gt "$failed_before" ] && [ -s "$log" ]; then sed 's/^/    wine: /' "$log"; fi
  return 0
}

files="$work/files"
mkdir "$files"
read_only_file() {  # Wine reports a file with no write bits as read-only
  printf 'Kolvar removes this.\n' >"$files/$1"
  chmod a-w "$files/$1"
}

# Controls: a plain window, one started in each show mode (its exit code
# says the mode took effect), and a console program started from a program
# without a console, which gets a console window.
watched_run shown 1 - "control window, started directly" "$probe"
for mode_state in normal:1 min:2 max:3; do
  mode=${mode_state%:*}
  watched_run shown "${mode_state#*:}" - "control window, started $mode" \
    "$launcher" "$mode" "$(windows_path "$probe")"
done
# Wine opens no console window for a program started from a 32-bit GUI
# program (whether the console program is 32- or 64-bit): there only the
# window controls above stand.
if [ "$(pe_arch "$launcher")" = x64 ]; then
  watched_run shown 7 - "control console program, started from a GUI program" \
    "$launcher" normal cmd.exe /c exit 7
else
  echo "control console program: not run, Wine opens no console window for a program a 32-bit GUI program starts"
fi

read_only_file direct.txt
watched_run hidden 0 "$files/direct.txt" "Kolvar on a read-only file" \
  "$kolvar" "$(windows_path "$files/direct.txt")"
watched_run hidden 0 - "Kolvar with no arguments" "$kolvar"
for mode in normal min max; do
  read_only_file "$mode.txt"
  watched_run hidden 0 "$files/$mode.txt" "Kolvar started $mode from a GUI program" \
    "$launcher" "$mode" "$(windows_path "$kolvar")" "$(windows_path "$files/$mode.txt")"
done

# When the C++ runtime gives up, Kolvar's handler ends the process with exit
# code 4 (shell/terminate_handler.cpp). The C runtime's abort would end it
# with 3, after reporting in a message box on Windows (Wine reports nothing).
for how in terminate throw; do
  watched_run hidden 4 - "terminate handler, after $how" "$terminate_probe" "$how"
done

# Started without a console, only a GUI-subsystem program gets none.
subsystem=$(x86_64-w64-mingw32-objdump -p "$kolvar" | sed -n 's/^Subsystem[[:space:]]*//p')
[[ "$subsystem" == *"(Windows GUI)" ]] || flag "Kolvar.exe has subsystem $subsystem, not the GUI subsystem"

echo "total: $(($(now_ms) - start)) ms"
[ "$failures" -eq 0 ] || die "$failures check(s) failed"
echo "PASS: no window of Kolvar was mapped; every control window was seen"
