#!/usr/bin/env bash
# Times Kolvar from start to exit under Wine beside cmd's del and two floor
# programs, removing a fresh read-only file each run, and prints the medians,
# the goals and peak memory. Only prints figures: timings never fail it.
#
#   BENCH_RUNS      timed runs of each command (default 30)
#   BENCH_MEM_RUNS  runs of each command under GNU time for memory (default 5)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wine_run="$root/tools/wine-run"
kolvar="$root/build/win/Kolvar.exe"
out="$root/build/bench"
runs="${BENCH_RUNS:-30}"
mem_runs="${BENCH_MEM_RUNS:-5}"

die() { echo "bench: $*" >&2; exit 1; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive whole number"
[[ "$mem_runs" =~ ^[1-9][0-9]*$ ]] || die "BENCH_MEM_RUNS must be a positive whole number"
[ -f "$kolvar" ] || die "$kolvar is missing: run 'make build' first"

# hyperfine and GNU time are only for this script, so they are installed
# here rather than by install-deps.sh.
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
if [ "${#need[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# The floor programs, built apart from the product so the normal build never
# depends on them.
mkdir -p "$out"
cxx=i686-w64-mingw32-g++-posix
cxx_flags=(-std=c++17 -O2 -Wall -Wextra -I"$root" -static -s -mwindows)
headers=("$root/win32/windows_api.h" "$root/win32/unique_handle.h")
build_floor() {  # name, extra flags...
  local name="$1"; shift
  local src="$root/tools/bench/$name.cpp" exe="$out/$name.exe" f stale=""
  [ -f "$exe" ] || stale=1
  for f in "$src" "${headers[@]}" "${BASH_SOURCE[0]}"; do
    if [ "$f" -nt "$exe" ]; then stale=1; fi
  done
  if [ -n "$stale" ]; then "$cxx" "${cxx_flags[@]}" "$src" "$@" -o "$exe"; fi
}
# No C runtime start-up at all: the entry point only leaves.
build_floor empty_exit -nostartfiles -nostdlib -fno-exceptions -fno-asynchronous-unwind-tables \
  -Wl,-e,_EmptyExitEntry@0 -lkernel32
build_floor hidden_window_floor -municode
build_floor keep_session -municode

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-bench.XXXXXX")"
session_pid=""
stop_session() {
  [ -n "$session_pid" ] || return 0
  # End of its standard input ends it; a kill of its own id only if it lingers.
  exec 9>&-
  local i
  for i in $(seq 100); do kill -0 "$session_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$session_pid" 2>/dev/null || true
  wait "$session_pid" 2>/dev/null || true
  session_pid=""
}
cleanup() {
  stop_session
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One hidden window-owning process for the whole run, as a desktop session
# has, so wineserver and explorer stay warm between timed runs.
mkfifo "$work/session.in"
"$wine_run" "$out/keep_session.exe" <"$work/session.in" >"$work/session.out" 2>/dev/null &
session_pid=$!
exec 9>"$work/session.in"
for i in $(seq 3000); do
  grep -q ready "$work/session.out" 2>/dev/null && break
  kill -0 "$session_pid" 2>/dev/null || die "keep_session.exe ended before it was ready"
  sleep 0.1
done
grep -q ready "$work/session.out" || die "keep_session.exe was not ready after 300 s"

# Arguments are quoted for hyperfine's own word splitting (no shell runs).
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
win_work="$("$wine_run" winepath -w "$work" 2>/dev/null | tr -d '\r')"
[ -n "$win_work" ] || die "winepath gave no Windows path for $work"

# del is timed twice: as one cmd.exe process, as on Windows, and as typed
# under Wine, where "wine cmd" starts start.exe, which then starts cmd.exe.
# The goal is held to the first.
names=(Kolvar del del_via_start empty_exit hidden_window_floor)
# Every command gets a read-only file of its own, made afresh before each run;
# the floors ignore theirs, so all of them pay the same preparation.
cat >"$work/prepare" <<'EOF'
#!/bin/sh
rm -f "$1" && printf 'Kolvar benchmark\r\n' >"$1" && chmod a-w "$1"
EOF
chmod +x "$work/prepare"
argv_list() {  # name: the command, one word a line
  local name="$1"
  local file="$win_work\\$name.txt"
  case "$name" in
    Kolvar) printf '%s\n' "$wine_run" "$kolvar" "$file" ;;
    del) printf '%s\n' "$wine_run" 'C:\windows\system32\cmd.exe' /c del /f /q "$file" ;;
    del_via_start) printf '%s\n' "$wine_run" cmd /c del /f /q "$file" ;;
    *) printf '%s\n' "$wine_run" "$out/$name.exe" "$file" ;;
  esac
}
argv_of() {  # name: the same command as one line for hyperfine
  local words=() w line=""
  mapfile -t words < <(argv_list "$1")
  for w in "${words[@]}"; do line+="${line:+ }$(q "$w")"; done
  printf '%s' "$line"
}
check_removed() {  # name: the removers must have removed their file
  case "$1" in
    Kolvar | del*) [ ! -e "$work/$1.txt" ] || die "$1 left its read-only file in place" ;;
  esac
}

# One untimed round first: the page cache then holds every program and DLL.
for name in "${names[@]}"; do
  "$work/prepare" "$work/$name.txt"
  mapfile -t argv < <(argv_list "$name")
  "${argv[@]}" >/dev/null 2>&1 || die "$name failed in the warm-up round"
  check_removed "$name"
done

# hyperfine runs all of one command's runs before the next command's, so it
# is given one run of each per round, in an order rotated every round: slow
# drift of the machine then falls on all of them alike.
echo "Timing ${#names[@]} commands, $runs runs each, alternating..."
: >"$work/times.csv"
for ((round = 1; round <= runs; round++)); do
  args=()
  for ((k = 0; k < ${#names[@]}; k++)); do
    name="${names[(round + k) % ${#names[@]}]}"
    args+=(-n "$name" --prepare "$(q "$work/prepare") $(q "$work/$name.txt")" "$(argv_of "$name")")
  done
  hyperfine -N --runs 1 --style none --export-csv "$work/round.csv" "${args[@]}" \
    || die "a command failed in round $round"
  tail -n +2 "$work/round.csv" | cut -d, -f1,2 | sed "s/^/$round,/" >>"$work/times.csv"
  for name in "${names[@]}"; do check_removed "$name"; done
done

# Peak memory: GNU time's %M around the same command line, in separate runs
# so the timed runs carry no extra process.
echo "Measuring peak memory, $mem_runs runs each..."
: >"$work/memory.csv"
for ((round = 1; round <= mem_runs; round++)); do
  for ((k = 0; k < ${#names[@]}; k++)); do
    name="${names[(round + k) % ${#names[@]}]}"
    "$work/prepare" "$work/$name.txt"
    mapfile -t argv < <(argv_list "$name")
    /usr/bin/time -f %M -o "$work/rss" "${argv[@]}" >/dev/null 2>&1 \
      || die "$name failed while its memory was measured"
    check_removed "$name"
    echo "$round,$name,$(tail -n 1 "$work/rss")" >>"$work/memory.csv"
  done
done

stop_session
cp "$work/times.csv" "$out/times.csv"
cp "$work/memory.csv" "$out/memory.csv"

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
column_of() { awk -F, -v n="$2" '$2 == n { print $3 }' "$1"; }  # file, name
# Kolvar's time over another command's in the same round, one a round: the
# load other work puts on the machine cancels out of these.
round_ratios() {  # other name
  awk -F, -v b="$1" '{ t[$1, $2] = $3; r[$1] = 1 }
    END { for (i in r) if ((i, "Kolvar") in t && (i, b) in t) print t[i, "Kolvar"] / t[i, b] }' \
    "$work/times.csv"
}
declare -A med lo q1 q3 rss
for name in "${names[@]}"; do
  med[$name]="$(column_of "$work/times.csv" "$name" | quantile 0.5 1000 %.1f)"
  lo[$name]="$(column_of "$work/times.csv" "$name" | quantile 0 1000 %.1f)"
  q1[$name]="$(column_of "$work/times.csv" "$name" | quantile 0.25 1000 %.1f)"
  q3[$name]="$(column_of "$work/times.csv" "$name" | quantile 0.75 1000 %.1f)"
  rss[$name]="$(column_of "$work/memory.csv" "$name" | quantile 0.5 1 %.0f)"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
status() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "met" : "not met" }'; }
size=$(stat -c %s "$kolvar")
size_kib=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }')
to_del=$(ratio "${med[Kolvar]}" "${med[del]}")
to_floor=$(ratio "${med[Kolvar]}" "${med[hidden_window_floor]}")
paired_del=$(round_ratios del | quantile 0.5 1 %.2f)
to_relay=$(ratio "${med[Kolvar]}" "${med[del_via_start]}")
paired_relay=$(round_ratios del_via_start | quantile 0.5 1 %.2f)
paired_floor=$(round_ratios hidden_window_floor | quantile 0.5 1 %.2f)

{
  echo "# Kolvar start-to-exit benchmark under Wine"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(wine --version), $(nproc) CPUs," \
       "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo "$runs timed runs of each command (wall time, hyperfine), one of each per"
  echo "round in rotated order; each removes (or, for the floors, is given) a fresh"
  echo "read-only file. Every command is started as \`tools/wine-run PROGRAM ARGS\`,"
  echo "with one hidden window-owning Wine process kept alive throughout. \`wine cmd\`"
  echo "runs start.exe, which starts cmd.exe as a second process; the del goal is"
  echo "held to cmd.exe started by its path, one process as on Windows."
  echo
  echo "| Command | Median (ms) | Fastest (ms) | Quartiles (ms) | Over empty_exit (ms) | Peak RSS (KiB) |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: |"
  for name in "${names[@]}"; do
    case "$name" in
      Kolvar) label="Kolvar.exe FILE" ;;
      del) label="C:\\windows\\system32\\cmd.exe /c del /f /q FILE (one process)" ;;
      del_via_start) label="cmd /c del /f /q FILE (start.exe, then cmd.exe)" ;;
      *) label="$name.exe" ;;
    esac
    over=$(awk -v a="${med[$name]}" -v b="${med[empty_exit]}" 'BEGIN { printf "%+.1f", a - b }')
    echo "| $label | ${med[$name]} | ${lo[$name]} | ${q1[$name]}–${q3[$name]} | $over | ${rss[$name]} |"
  done
  echo
  echo "| Goal | Ratio of medians | Median of per-round ratios | Status (ratio of medians) |"
  echo "| --- | ---: | ---: | --- |"
  echo "| Kolvar ≤ 0.8 × del | ${to_del} × | ${paired_del} × | $(status "$to_del" 0.8) |"
  echo "| (the same, against \`wine cmd\` through start.exe) | ${to_relay} × | ${paired_relay} × | $(status "$to_relay" 0.8) |"
  echo "| Kolvar ≤ 1.2 × hidden-window floor | ${to_floor} × | ${paired_floor} × | $(status "$to_floor" 1.2) |"
  echo "| Kolvar.exe ≤ 256 KiB | $size_kib KiB ($size bytes) | | $(status "$size" 262144) |"
  echo
  echo "Per-round ratios compare runs made within the same second or so, so load"
  echo "from other work on the machine mostly cancels out of them."
  echo
  echo "Peak RSS is GNU time's %M (median of $mem_runs runs) around the same command:"
  echo "the maximum resident set of the one Unix process that runs Wine's loader"
  echo "and then the Windows program, so Wine's own mappings are included; it is"
  echo "not the Windows working set. wineserver and the kept session are not in it;"
  echo "for the start.exe relay it may cover start.exe's process only."
} | tee "$out/results.md"
echo
echo "Saved to build/bench/results.md (raw figures: build/bench/times.csv, memory.csv)."
