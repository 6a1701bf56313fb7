#!/usr/bin/env bash
# Times Kolvar from start to exit under Wine beside cmd's del and three floor programs.
# Usage: bench/bench.sh   (make bench; results in build/bench/results.md and bench/README.md)
#
# For each build this machine can run (x64 always, x86 wherever
# tools/wine/how-32bit-runs.sh says it runs, natively or emulated), prints
# the medians, the ratios to the floors and to del, the goals, Wine server
# requests and peak memory. Then Kolvar again beside startup_floor with a
# debug-output listener running (debug_listener.exe), for what the trace
# line costs when someone listens, and Kolvar's server requests with the
# machine's event-log policy at level 2 (an event every run). Only a command
# that fails makes it fail: timings never do.
#
#   BENCH_RUNS      timed rounds, each running every command once (default 30)
#   BENCH_MEM_RUNS  runs of each command started from the shell, for peak memory
#                   and Wine server requests (default 5)
# The pass with the listener makes as many of each, of its two commands.
#
# The timing is done inside Wine by desktop_launcher.exe: a GUI process that
# owns a hidden window and starts each command with CreateProcessW, as a
# desktop's shell does, on a fresh read-only file each run.
set -euo pipefail
kolvar_script=bench
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/wine/env.sh"
out="$kolvar_root/build/bench"
runs="${BENCH_RUNS:-30}"
mem_runs="${BENCH_MEM_RUNS:-5}"

[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive whole number"
[[ "$mem_runs" =~ ^[1-9][0-9]*$ ]] || die "BENCH_MEM_RUNS must be a positive whole number"

# The builds: architecture, preset, tree. x86 only where it can run.
# Under emulation every command is slower alike: the ratios and the server
# requests still hold, and the x86 tables say they were emulated.
builds=(x64)
skipped_x86=""
x86_mode="$("$wine_tools/how-32bit-runs.sh" || true)"
if [ "$x86_mode" = no ]; then
  skipped_x86="$("$wine_tools/how-32bit-runs.sh" -v || true)"
else
  builds=(x86 x64)
fi
preset_of() { case "$1" in x86) echo win32 ;; x64) echo win64 ;; esac; }
tree_of() { case "$1" in x86) echo "$kolvar_root/build/win" ;; x64) echo "$kolvar_root/build/win64" ;; esac; }

# The bench programs are targets of the product trees, outside 'all'; the
# program itself is brought up to date with them. The x86 ones are built
# wherever that tree is configured, even if they cannot run here.
mkdir -p "$out"
for arch in x86 x64; do
  tree="$(tree_of "$arch")"
  if [ ! -f "$tree/CMakeCache.txt" ]; then
    [ "$arch" = x86 ] && [ -n "$skipped_x86" ] && continue
    die "${tree#"$kolvar_root"/} is not configured: run 'make build' first"
  fi
  cmake --build --preset "$(preset_of "$arch")" --target Kolvar bench_programs \
    >"$out/build-$arch.log" 2>&1 \
    || { cat "$out/build-$arch.log" >&2; die "the $arch bench programs did not build"; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-bench.XXXXXX")"

# Windows programs of the x64 tree that run beside the measured commands:
# each says "ready" on standard output and ends at the end of its standard
# input, a FIFO whose writing end only this script holds.
declare -A helper_pid=() helper_fd=()
start_helper() {  # name; its output goes to $work/NAME.out
  local name="$1" fd
  rm -f "$work/$name.in" "$work/$name.out"
  mkfifo "$work/$name.in"
  (
    # Another helper's input must not stay open in this one.
    for fd in "${helper_fd[@]}"; do exec {fd}>&-; done
    exec "$wine_run" "$kolvar_root/build/win64/$name.exe"
  ) <"$work/$name.in" >"$work/$name.out" 2>/dev/null &
  helper_pid[$name]=$!
  exec {fd}>"$work/$name.in"
  helper_fd[$name]=$fd
  for _ in $(seq 3000); do
    grep -q ready "$work/$name.out" 2>/dev/null && return 0
    kill -0 "${helper_pid[$name]}" 2>/dev/null \
      || die "$name.exe ended before it was ready: $(head -n 1 "$work/$name.out")"
    sleep 0.1
  done
  die "$name.exe was not ready after 300 s"
}
stop_helper() {  # name
  local name="$1" pid fd
  pid="${helper_pid[$name]:-}"
  [ -n "$pid" ] || return 0
  # End of its standard input ends it; a kill of its own id only if it lingers.
  fd="${helper_fd[$name]}"
  exec {fd}>&-
  unset "helper_pid[$name]" "helper_fd[$name]"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop_helper debug_listener
  stop_helper keep_session
  if declare -F restore_policy >/dev/null; then restore_policy; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One hidden window-owning process for the whole run, as a desktop session
# has, so Wine's server and explorer stay up between the launcher's runs and
# the memory runs.
start_helper keep_session

win_work="$(windows_path "$work")"
: >"$work/notes"

names=(Kolvar del empty_exit hidden_window_floor startup_floor)
# The commands of the pass with a debug-output listener.
listened_names=(Kolvar startup_floor)
removes() { case "$1" in Kolvar | del) return 0 ;; *) return 1 ;; esac; }
# Every command gets a read-only file of its own, made afresh before each
# run; the floors only receive theirs, so all of them pay the same.
command_line() {  # name, Windows tree, Windows file
  case "$1" in
    del) printf '%s' "C:\\windows\\system32\\cmd.exe /c del /f /q \"$3\"" ;;
    *) printf '%s' "\"$2\\$1.exe\" \"$3\"" ;;
  esac
}
unix_command() {  # name, tree, Windows file: the same command started from here
  case "$1" in
    del) printf '%s\n' "$wine_run" 'C:\windows\system32\cmd.exe' /c del /f /q "$3" ;;
    *) printf '%s\n' "$wine_run" "$2/$1.exe" "$3" ;;
  esac
}

# Runs of each command started from here, in an order rotated every round,
# outside the timed runs so those carry no extra process: peak memory (GNU
# time's %M) and how many requests Wine's server handled during the run (a
# count that load from other work does not change, unlike times).
measure_runs() {  # arch, tree, results file ("round,name,KiB,requests" lines), name...
  local arch="$1" tree="$2" csv="$3" round k name file argv before after
  shift 3
  local measured=("$@")
  : >"$csv"
  for ((round = 1; round <= mem_runs; round++)); do
    for ((k = 0; k < ${#measured[@]}; k++)); do
      name="${measured[(round + k) % ${#measured[@]}]}"
      file="$work/$arch-$name.txt"
      rm -f "$file" && printf 'Kolvar benchmark\r\n' >"$file" && chmod a-w "$file"
      mapfile -t argv < <(unix_command "$name" "$tree" "$win_work\\$arch-$name.txt")
      before=$(request_count)
      /usr/bin/time -f %M -o "$work/rss" "${argv[@]}" >/dev/null 2>&1 \
        || die "$name ($arch) failed while its memory was measured"
      # The server answers the program's last requests as it ends.
      sleep 0.2
      after=$(request_count)
      if removes "$name" && [ -e "$file" ]; then die "$name ($arch) left its read-only file in place"; fi
      echo "$round,$name,$(tail -n 1 "$work/rss"),$((after - before))" >>"$csv"
    done
  done
}

# The p-quantile of a list of numbers, interpolating between neighbours.
quantile() {  # fraction, scale, format < numbers
  sort -g | awk -v p="$1" -v s="$2" -v fmt="$3" '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "nan"; exit }
      x = 1 + (NR - 1) * p; i = int(x); f = x - i
      y = (i < NR) ? v[i] + f * (v[i + 1] - v[i]) : v[i]
      printf fmt, y * s
    }'
}
column_of() { awk -F, -v n="$2" -v c="${3:-3}" '$2 == n { print $c }' "$1"; }  # file, name[, column]
# Kolvar's time over another command's in the same round, one a round: load
# from other work on the machine mostly cancels out of these.
round_ratios() {  # times file, other name
  awk -F, -v b="$2" '{ t[$1, $2] = $3; r[$1] = 1 }
    END { for (i in r) if ((i, "Kolvar") in t && (i, b) in t) print t[i, "Kolvar"] / t[i, b] }' "$1"
}
ratio() {  # a, b[, decimals]
  awk -v a="$1" -v b="$2" -v d="${3:-2}" \
    'BEGIN { if (a > 0 && b > 0) printf "%." d "f ×", a / b; else printf "n/a" }'
}
quotient() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) print a / b }'; }
status() {  # value, goal
  awk -v v="$1" -v g="$2" 'BEGIN { print (v == "" || v == "nan") ? "not measured" : (v <= g) ? "met" : "not met" }'
}
# "median × (quartiles)" of the per-round ratios.
paired_text() {  # times file, other name
  echo "$(round_ratios "$1" "$2" | quantile 0.5 1 %.2f) ×" \
       "($(round_ratios "$1" "$2" | quantile 0.25 1 %.2f)–$(round_ratios "$1" "$2" | quantile 0.75 1 %.2f))"
}

# What the listener said at its end: how many messages it heard, and whether
# those were one line from each of Kolvar's runs, the last one Kolvar's.
heard_count() { sed -n 's/^messages //p' "$1"; }  # listener output
heard_all() {  # listener output, Kolvar's runs
  [ "$(heard_count "$1")" = "$2" ] && grep -q '^last [0-9]* Kolvar: ' "$1"
}
# Kolvar's runs in a timed pass: the launcher's untimed round comes first.
timed_starts=$((runs + 1))

label_of() {
  case "$1" in
    Kolvar) echo "Kolvar.exe FILE" ;;
    del) echo "cmd.exe /c del /f /q FILE (one process, its own console)" ;;
    empty_exit) echo "empty_exit.exe: ExitProcess only" ;;
    hidden_window_floor) echo "hidden_window_floor.exe: hidden window, font measured" ;;
    startup_floor) echo "startup_floor.exe: OLE, STA COM, two hidden windows, font measured" ;;
  esac
}

# The tables of one build, from its times and its runs from the shell, without
# and with the listener (listened-times-ARCH.csv, listened-runs-ARCH.csv, and
# what the listener heard: heard-times-ARCH.txt, heard-runs-ARCH.txt).
report_build() {  # arch, tree, times file, runs file
  local arch="$1" tree="$2" times="$3" shell_runs="$4" name
  declare -A med lo q1 q3 rss requests
  for name in "${names[@]}"; do
    med[$name]="$(column_of "$times" "$name" | quantile 0.5 1000 %.1f)"
    lo[$name]="$(column_of "$times" "$name" | quantile 0 1000 %.1f)"
    q1[$name]="$(column_of "$times" "$name" | quantile 0.25 1000 %.1f)"
    q3[$name]="$(column_of "$times" "$name" | quantile 0.75 1000 %.1f)"
    rss[$name]="$(column_of "$shell_runs" "$name" 3 | quantile 0.5 1 %.0f)"
    requests[$name]="$(column_of "$shell_runs" "$name" 4 | quantile 0.5 1 %.0f)"
  done
  local how=""
  if [ "$arch" = x86 ] && [ "$x86_mode" = emulated ]; then
    how=" (emulated: every time about 5 times slower; compare the ratios and the server requests)"
  fi
  echo "## $arch: ${tree#"$kolvar_root"/}/Kolvar.exe$how"
  echo
  echo "| Command | Median (ms) | Fastest (ms) | Quartiles (ms) | Over empty_exit (ms) | Server requests | Peak RSS (KiB) |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"
  for name in "${names[@]}"; do
    local over
    over=$(awk -v a="${med[$name]}" -v b="${med[empty_exit]}" 'BEGIN { printf "%+.1f", a - b }')
    echo "| $(label_of "$name") | ${med[$name]} | ${lo[$name]} | ${q1[$name]}–${q3[$name]} | $over |" \
         "${requests[$name]} | ${rss[$name]} |"
  done
  echo
  echo "| Kolvar against | Goal | Per-round ratios: median (quartiles) | Ratio of medians | Ratio of fastest | Ratio of server requests | Goal status |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | --- |"
  local other goal paired
  for other in startup_floor hidden_window_floor del; do
    case "$other" in
      startup_floor) goal=1.10 ;;
      hidden_window_floor) goal=1.2 ;;
      del) goal=0.8 ;;
    esac
    paired=$(round_ratios "$times" "$other" | quantile 0.5 1 %.2f)
    echo "| $other | ≤ $goal × | $(paired_text "$times" "$other") |" \
         "$(ratio "${med[Kolvar]}" "${med[$other]}") | $(ratio "${lo[Kolvar]}" "${lo[$other]}") |" \
         "$(ratio "${requests[Kolvar]}" "${requests[$other]}") | $(status "$paired" "$goal") |"
  done
  # Judged on the request counts themselves, unrounded.
  local requests_goal=1.04
  echo "| startup_floor, in server requests, no listener | ≤ $requests_goal × | | | |" \
       "$(ratio "${requests[Kolvar]}" "${requests[startup_floor]}" 3) |" \
       "$(status "$(quotient "${requests[Kolvar]}" "${requests[startup_floor]}")" "$requests_goal") |"
  local size size_kib
  size=$(stat -c %s "$tree/Kolvar.exe")
  size_kib=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }')
  echo "| (file size) | ≤ 256 KiB | $size_kib KiB | | | | $(status "$size" 262144) |"
  echo
  report_listened "$arch" "${med[Kolvar]}" "${requests[Kolvar]}" "${requests[startup_floor]}" "$times"
  report_policy "$arch" "${requests[Kolvar]}" "${requests[startup_floor]}"
}

# Kolvar's server requests with no event-log policy (the tables above) and
# with level 2, which records an event every run (policy-runs-ARCH.csv).
report_policy() {  # arch, Kolvar's requests, startup_floor's requests
  local runs_file="$out/policy-runs-$1.csv" with floor_with
  with=$(column_of "$runs_file" Kolvar 4 | quantile 0.5 1 %.0f)
  floor_with=$(column_of "$runs_file" startup_floor 4 | quantile 0.5 1 %.0f)
  echo "Kolvar without and with the event-log policy (HKLM\\SOFTWARE\\Policies\\Kolvar, EventLog):"
  echo
  echo "| Kolvar.exe FILE | Server requests | Ratio of server requests to startup_floor |"
  echo "| --- | ---: | ---: |"
  echo "| no policy | $2 | $(ratio "$2" "$3" 3) |"
  echo "| level 2: an event every run | $with | $(ratio "$with" "$floor_with" 3) |"
  echo
}

# Kolvar's figures without the listener beside those with it. A pass whose
# listener did not hear one line from each of Kolvar's runs says nothing of
# what a listener costs: its figures are void.
report_listened() {  # arch, Kolvar's median, Kolvar's requests, startup_floor's requests, times file
  local arch="$1" times="$5"
  local listened_times="$out/listened-times-$arch.csv" listened_runs="$out/listened-runs-$arch.csv"
  local heard_times="$out/heard-times-$arch.txt" heard_runs="$out/heard-runs-$arch.txt"
  local med_with=void paired_with=void requests_with=void requests_ratio_with=void floor_with
  local void=()
  if heard_all "$heard_times" "$timed_starts"; then
    med_with=$(column_of "$listened_times" Kolvar | quantile 0.5 1000 %.1f)
    paired_with=$(paired_text "$listened_times" startup_floor)
  else
    void+=("timed runs): it heard $(heard_count "$heard_times") messages from Kolvar's $timed_starts runs")
  fi
  if heard_all "$heard_runs" "$mem_runs"; then
    requests_with=$(column_of "$listened_runs" Kolvar 4 | quantile 0.5 1 %.0f)
    floor_with=$(column_of "$listened_runs" startup_floor 4 | quantile 0.5 1 %.0f)
    requests_ratio_with=$(ratio "$requests_with" "$floor_with" 3)
  else
    void+=("runs from the shell): it heard $(heard_count "$heard_runs") messages from Kolvar's $mem_runs runs")
  fi
  echo "Kolvar without and with a debug-output listener (debug_listener.exe):"
  echo
  echo "| Kolvar.exe FILE | Median (ms) | Per-round ratio to startup_floor: median (quartiles) | Server requests | Ratio of server requests to startup_floor | Lines the listener heard |"
  echo "| --- | ---: | ---: | ---: | ---: | --- |"
  echo "| no listener | $2 | $(paired_text "$times" startup_floor) | $3 | $(ratio "$3" "$4" 3) | |"
  echo "| listener running | $med_with | $paired_with | $requests_with | $requests_ratio_with |" \
       "$(heard_count "$heard_times") of $timed_starts timed, $(heard_count "$heard_runs") of $mem_runs from the shell |"
  echo
  local reason
  for reason in "${void[@]}"; do
    echo "Void with the listener (the $reason, where one line a run, the last Kolvar's, was due."
  done
  [ ${#void[@]} -eq 0 ] || echo
}

commit_described() {
  local commit
  commit="$(git -C "$kolvar_root" rev-parse --short=12 HEAD)"
  if [ -n "$(git -C "$kolvar_root" status --porcelain --untracked-files=no)" ]; then
    commit="$commit with uncommitted changes"
  fi
  echo "$commit"
}
cpu_model() {
  sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1
}

# bench/README.md keeps its text up to the marker line; the latest results
# replace whatever follows it, so its figures are never pasted by hand.
publish_results() {  # results file
  local readme="$kolvar_root/bench/README.md"
  local marker='<!-- The results below are written by make bench. -->'
  grep -qxF "$marker" "$readme" || die "bench/README.md has lost its marker line: $marker"
  {
    sed "/^$marker\$/q" "$readme"
    echo
    sed '1s/^# .*/## The latest run/; 2,$s/^## /### /' "$1"
  } >"$readme.new"
  mv "$readme.new" "$readme"
}

# Times the named commands of one build with its desktop_launcher.exe.
time_commands() {  # arch, pass (for messages), times file in $work, name...
  local arch="$1" pass="$2" times="$3" tree win_tree name file kind
  shift 3
  tree="$(tree_of "$arch")"
  win_tree="$(windows_path "$tree")"
  : >"$work/$arch-commands.txt"
  for name in "$@"; do
    file="$win_work\\$arch-$name.txt"
    kind=keeps
    if removes "$name"; then kind=removes; fi
    printf '%s\t%s\t%s\t%s\n' "$name" "$kind" "$file" "$(command_line "$name" "$win_tree" "$file")" \
      >>"$work/$arch-commands.txt"
  done
  "$wine_run" "$tree/desktop_launcher.exe" "$runs" "$win_work\\$arch-commands.txt" \
    "$win_work\\$times" >"$work/launcher.out" 2>"$work/launcher.err" \
    || { cat "$work/launcher.err" >&2; die "a command failed while $pass was timed"; }
  # Notes of starts tried twice go into the results.
  cat "$work/launcher.err" >&2
  sed "s/^/$pass: /" "$work/launcher.err" >>"$work/notes"
}

for arch in "${builds[@]}"; do
  echo "$arch: timing ${#names[@]} commands started as from a desktop, $runs rounds..."
  time_commands "$arch" "$arch" "$arch-times.csv" "${names[@]}"
  cp "$work/$arch-times.csv" "$out/times-$arch.csv"
  echo "$arch: timing Kolvar beside startup_floor with a debug-output listener, $runs rounds..."
  start_helper debug_listener
  time_commands "$arch" "$arch with the listener" "$arch-listened-times.csv" "${listened_names[@]}"
  stop_helper debug_listener
  cp "$work/$arch-listened-times.csv" "$out/listened-times-$arch.csv"
  cp "$work/debug_listener.out" "$out/heard-times-$arch.txt"
done

# Wine's server traces each request it handles when started with -d1, which
# slows it down: so only now, in a session of its own. It ends by itself a
# few seconds after its last process.
# If another user of the prefix keeps its server busy, requests go uncounted.
stop_helper keep_session
: >"$work/server.log"
if WINEPREFIX="$wine_prefix" timeout 120 "$wine_server" -w; then
  WINEPREFIX="$wine_prefix" "$wine_server" -d1 -p5 2>"$work/server.log" || true
fi
start_helper keep_session
request_count() { grep -cE '^[0-9a-f]+: [a-z_]+\( ' "$work/server.log" || true; }
# The event-log policy in the bench's prefix, set with Wine's reg.exe and
# put back as it was found ("TYPE DATA", or nothing for absent) at the end.
policy_key='HKLM\Software\Policies\Kolvar'
"$wine_run" reg.exe query "$policy_key" /v EventLog >"$work/reg.out" 2>&1 || true
policy_before="$(tr -d '\r' <"$work/reg.out" | awk '$1 == "EventLog" { print $2, $3 }')"
set_policy() {  # TYPE DATA, or nothing to remove the key
  if [ $# -eq 0 ]; then
    "$wine_run" reg.exe delete "$policy_key" /f >"$work/reg.out" 2>&1 || true
  else
    "$wine_run" reg.exe add "$policy_key" /v EventLog /t "$1" /d "$2" /f >"$work/reg.out" 2>&1 \
      || die "reg.exe could not set the event-log policy: $(cat "$work/reg.out")"
  fi
}
restore_policy() {
  if [ -n "$policy_before" ]; then set_policy "${policy_before% *}" "${policy_before#* }"; else set_policy; fi
}
set_policy
for arch in "${builds[@]}"; do
  tree="$(tree_of "$arch")"
  echo "$arch: measuring peak memory and server requests, $mem_runs runs each..."
  measure_runs "$arch" "$tree" "$work/$arch-runs.csv" "${names[@]}"
  cp "$work/$arch-runs.csv" "$out/runs-$arch.csv"
  echo "$arch: measuring server requests with a debug-output listener, $mem_runs runs each..."
  start_helper debug_listener
  measure_runs "$arch" "$tree" "$work/$arch-listened-runs.csv" "${listened_names[@]}"
  stop_helper debug_listener
  cp "$work/$arch-listened-runs.csv" "$out/listened-runs-$arch.csv"
  cp "$work/debug_listener.out" "$out/heard-runs-$arch.txt"
  echo "$arch: measuring server requests with the event-log policy at level 2, $mem_runs runs each..."
  set_policy REG_DWORD 2
  measure_runs "$arch" "$tree" "$work/$arch-policy-runs.csv" "${listened_names[@]}"
  restore_policy
  cp "$work/$arch-policy-runs.csv" "$out/policy-runs-$arch.csv"
done
stop_helper keep_session

{
  echo "# Kolvar start-to-exit benchmark under Wine"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $("$wine_loader" --version), $(nproc) CPUs," \
       "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo "Commit $(commit_described); $(cpu_model); Linux $(uname -r); 32-bit code runs here: $x86_mode."
  echo
  echo "Each command is started as a desktop starts a program: desktop_launcher.exe,"
  echo "a GUI process of the same build with a hidden window and no console, calls"
  echo "CreateProcessW and waits for the exit (QueryPerformanceCounter). cmd.exe so"
  echo "gets a console of its own, as from a shortcut. $runs rounds after one untimed"
  echo "round; each round runs every command once, in an order rotated every round,"
  echo "each on a fresh read-only file (the floors only receive theirs). A hidden"
  echo "window-owning Wine process stays alive throughout."
  echo
  for arch in "${builds[@]}"; do
    report_build "$arch" "$(tree_of "$arch")" "$out/times-$arch.csv" "$out/runs-$arch.csv"
  done
  if [ -n "$skipped_x86" ]; then
    echo "## x86: not run"
    echo
    echo "${skipped_x86^}. Its bench programs were compiled, not run."
    echo
  fi
  if [ -s "$work/notes" ]; then
    echo "Notes from the launcher:"
    echo
    sed 's/^/    /' "$work/notes"
    echo
  fi
  echo "A time goal's status is judged on the median of the per-round ratios: each"
  echo "compares two runs made within the same second or so, so load from other"
  echo "work on the machine mostly cancels out of it; the quartiles show how far"
  echo "single rounds spread. The ratio of medians and that of the fastest runs"
  echo "(the runs least disturbed by other work) are given beside it. The goal in"
  echo "server requests is judged on the ratio of the two median counts."
  echo
  echo "Server requests and peak RSS come from $mem_runs further runs of each command"
  echo "(medians), started from the shell through tools/wine/run.sh in a session whose"
  echo "wineserver logs every request. Requests are those the server handled from"
  echo "the command's start to its end, for every process (the program, and any that"
  echo "answer it); other work on the machine does not change this count, so its"
  echo "ratio shows what the program itself costs Wine when times are noisy. Peak RSS"
  echo "is GNU time's %M: the maximum resident set of the Unix process that runs"
  echo "Wine's loader and then the Windows program, Wine's own mappings included; it"
  echo "is not the Windows working set."
  echo
  echo "Kolvar leaves one line in the debug output each run (OutputDebugStringW)."
  echo "With no debugger and no listener nobody reads it; the figures \"no listener\""
  echo "are those of the tables above. For \"listener running\", debug_listener.exe"
  echo "(x64) reads the debug output as a debug-output viewer does (the DBWIN"
  echo "buffer and its two events) while Kolvar and startup_floor alone are timed"
  echo "the same way, $runs rounds after one untimed round, and then run $mem_runs times"
  echo "each from the shell for their server requests, which include the"
  echo "listener's own in answer. Such figures count only when the listener heard"
  echo "one line from each of Kolvar's runs, the last one Kolvar's; otherwise they"
  echo "are marked void."
  echo
  echo "For the event-log policy, the value is set to 2 with Wine's reg.exe in the"
  echo "bench's prefix, and Kolvar and startup_floor run $mem_runs times each from the"
  echo "shell for their server requests; the value is then put back as it was."
  echo "Wine's event log only prints an event's strings on its debug channel, so"
  echo "these figures are the policy read and the event calls, not a log written."
} >"$out/results.md"
cat "$out/results.md"
publish_results "$out/results.md"
echo
echo "Saved to build/bench/results.md and bench/README.md (raw figures: build/bench/times-*.csv, runs-*.csv;"
echo "with the listener: listened-*.csv, and what it heard: heard-*.txt; with the policy: policy-runs-*.csv)."
