#!/usr/bin/env bats
# Tests tools/fuzz.sh's verdict: a fuzzer that fails fails the run and is named with its input.
# Usage: bats tests/shell/fuzz.bats   (make test-scripts runs every file here)
#
# The script runs in a repository of its own whose build/fuzz holds two
# stand-in fuzzers; each case says how each one ends.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  checkout_copy tools/fuzz.sh tools/common.sh tests/fuzz/corpus/command_line/quote_pairs \
    tests/fuzz/corpus/form_stream/minimal.bin
}

# fuzzer NAME EXIT: a stand-in that prints libFuzzer's closing lines and
# ends with EXIT, writing a crash input first where EXIT is not 0.
fuzzer() {
  # shellcheck disable=SC2016 # the stand-in's own variables
  stub "$checkout/build/fuzz/$1_fuzzer" 'for a; do case "$a" in -artifact_prefix=*) prefix="${a#*=}" ;; esac; done
echo "#42 DONE cov: 7 ft: 9 corp: 3/20b"
echo "stat::number_of_executed_units: 42"
if [ '"$2"' -ne 0 ]; then : >"${prefix}crash-1"; echo "==1== ERROR: libFuzzer: deadly signal"; echo "Test unit written to ${prefix}crash-1"; fi
exit '"$2"
}

@test "fuzz: both fuzzers ending well pass" {
  fuzzer command_line 0
  fuzzer form_stream 0
  FUZZ_SECONDS=1 run "$checkout/tools/fuzz.sh"
  [ "$status" -eq 0 ]
  [[ "$output" == *"command_line_fuzzer: ok, 42 runs"* ]]
  [[ "$output" == *"form_stream_fuzzer: ok, 42 runs"* ]]
}

@test "fuzz: one fuzzer failing fails the run, naming it, its input and the error" {
  fuzzer command_line 0
  fuzzer form_stream 77
  FUZZ_SECONDS=1 run "$checkout/tools/fuzz.sh"
  [ "$status" -eq 1 ]
  [[ "$output" == *"command_line_fuzzer: ok"* ]]
  [[ "$output" == *"form_stream_fuzzer: FAILED (exit 77)"* ]]
  [[ "$output" == *"input: $checkout/build/fuzz/crashes/form_stream-crash-1"* ]]
  [[ "$output" == *"ERROR: libFuzzer: deadly signal"* ]]
}
