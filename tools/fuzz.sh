#!/usr/bin/env bash
# Runs each libFuzzer target for FUZZ_SECONDS (default 60) over a fresh copy of its corpus.
# Usage: tools/fuzz.sh   (make fuzz, which builds the targets first)
#
# The targets are those of tests/fuzz, built by the fuzz preset into
# build/fuzz; the repository's corpus is never written to. Exits 1 when a
# fuzzer fails, leaving the failing input under build/fuzz/crashes.
set -euo pipefail
kolvar_script=fuzz
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kolvar_root"
seconds="${FUZZ_SECONDS:-60}"
out="$PWD/build/fuzz"

for name in command_line form_stream; do
  [ -x "$out/${name}_fuzzer" ] || die "$out/${name}_fuzzer is missing: run 'make fuzz'"
done

# name, longest input in bytes: 70000 leaves room for a 32K-code command line.
fuzzers=(
  "command_line 70000"
  "form_stream 8192"
)

mkdir -p "$out/crashes"
pids=()
for entry in "${fuzzers[@]}"; do
  read -r name max_len <<<"$entry"
  corpus="$out/corpus-$name"
  rm -rf "$corpus"
  cp -r "tests/fuzz/corpus/$name" "$corpus"
  # Both run at once: each is single-threaded.
  "$out/${name}_fuzzer" "$corpus" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/crashes/$name-" -print_final_stats=1 \
    >"$out/$name.log" 2>&1 &
  pids+=("$!")
done

status=0
for i in "${!fuzzers[@]}"; do
  read -r name _ <<<"${fuzzers[$i]}"
  log="$out/$name.log"
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -n1 || true)
  if [ "$rc" -eq 0 ]; then
    echo "${name}_fuzzer: ok, ${runs:-?} runs in ${seconds}s, ${cov:-no coverage reported}"
  else
    status=1
    input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n1)
    echo "${name}_fuzzer: FAILED (exit $rc) after ${runs:-?} runs, ${cov:-no coverage reported}"
    echo "  input: ${input:-none written}  log: $log"
    [ -n "$input" ] && echo "  replay: $out/${name}_fuzzer $input"
    grep -m3 -E 'ERROR: |check failed|runtime error|rejected' "$log" | sed 's/^/  /' || true
  fi
done
exit "$status"
