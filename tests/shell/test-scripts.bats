#!/usr/bin/env bats
# Tests the scripts that decide a Windows test's pass, skip or failure, and the Wine runner's own codes, with Wine and CMake stubbed.
# Usage: bats tests/shell/test-scripts.bats   (make test-scripts runs every file here)
#
# Each script runs from a copy of the checkout's scripts in the scratch
# folder, whose tools/wine/run.sh is a stub: it prints the row's output and
# exits with its code, both read from files (the driver runs with a clean
# environment). A skip (77) and Wine failing to start (125) must come out
# as they went in, never as a pass.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  stub_setup
  root="$BATS_TEST_TMPDIR/root"
  local file
  for file in tools/common.sh tools/wine/env.sh tools/wine/ready-prefix.sh \
              tests/win/copied-driver.sh tests/win/driver-self-test.sh \
              tests/win/run-copied.sh tests/win/run-long-path.sh; do
    mkdir -p "$root/$(dirname "$file")"
    cp "$kolvar_checkout/$file" "$root/$file"
  done
  stub "$root/tools/wine/run.sh" "printf '%b' \"\$(cat '$BATS_TEST_TMPDIR/wine.out')\"; exit \$(cat '$BATS_TEST_TMPDIR/wine.code')"
  # cmake --install BUILD --prefix COPY lays out a tests folder.
  # shellcheck disable=SC2016 # the stub expands its own arguments
  stub cmake 'mkdir -p "$4" && cd "$4" && touch run_windows_tests.exe main_form_tests.exe win32_binding_tests.exe check_tests.exe'
  export KOLVAR_NO_32BIT=1 KOLVAR_WINEPREFIX="$BATS_TEST_TMPDIR/prefix"
}

# run_rows SCRIPT ARGS...: each row of $rows (name | Wine's exit code | its
# output | the script's expected exit code) through SCRIPT; the failed rows.
run_rows() {
  local name code output expected failures=0
  while IFS='|' read -r name code output expected; do
    [ -n "$name" ] || continue
    echo $((code)) >"$BATS_TEST_TMPDIR/wine.code"
    echo "$output" | sed 's/^ *//; s/ *$//' >"$BATS_TEST_TMPDIR/wine.out"
    run bash "$root/$1" "${@:2}"
    if [ "$status" -ne $((expected)) ]; then
      echo "${name%"${name##*[! ]}"}: exit code $status, expected $((expected)); output: $output"
      failures=$((failures + 1))
    fi
  done <<<"$rows"
  [ "$failures" -eq 0 ]
}

# Each script that starts a Windows test program, with the real Wine runner:
# its name, then its arguments under the scratch folder.
starters='
the copied driver   | tests/win/run-copied.sh              | build copy
the event-log check | tests/event_log/event-log.sh         | build build/Kolvar.exe
the window watcher  | tests/visibility/no-window-mapped.sh | build build/Kolvar.exe
'

@test "a 32-bit run that cannot happen: through each script a skip, under CI a failure, and Wine not started" {
  local file name script arguments ci expected failures=0
  for file in tools/wine/run.sh tools/wine/how-32bit-runs.sh tests/event_log/event-log.sh \
              tests/visibility/no-window-mapped.sh; do
    mkdir -p "$root/$(dirname "$file")"
    cp "$kolvar_checkout/$file" "$root/$file"
  done
  sed -i "s|^wine_dir=.*|wine_dir='$BATS_TEST_TMPDIR/wine'|" "$root/tools/wine/env.sh"
  stub "$BATS_TEST_TMPDIR/wine/wine64" "touch '$BATS_TEST_TMPDIR/wine-started'; exit 3"
  stub x86_64-w64-mingw32-objdump "printf '\n%s:     file format pei-i386\n' \"\$2\""
  mkdir -p "$BATS_TEST_TMPDIR/build"
  for file in Kolvar hold_open show_window_probe launch_with_show terminate_probe; do
    : >"$BATS_TEST_TMPDIR/build/$file.exe"
  done
  cd "$BATS_TEST_TMPDIR"
  while IFS='|' read -r name script arguments; do
    [ -n "$name" ] || continue
    for ci in "" true; do
      expected=77
      [ -z "$ci" ] || expected=1
      # shellcheck disable=SC2086 # the row's arguments, one word each
      CI="$ci" run bash "$root/$script" $arguments
      if [ "$status" -ne "$expected" ] || [ -e wine-started ]; then
        echo "$name, CI=$ci: exit code $status, expected $expected$([ ! -e wine-started ] || echo ', Wine started'); output: $output"
        failures=$((failures + 1))
      fi
    done
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$starters")
  [ "$failures" -eq 0 ]
}

@test "driver-self-test.sh: passes only when the driver fails, naming the missing program alone" {
  rows='
Wine skips the run (77)            | 77  |                                                             | 77
Wine does not start (125)          | 125 |                                                             | 125
the driver passes, program missing | 0   | x64: 1 passed, 0 failed, 0 skipped\r\n                      | 1
the driver names it as not started | 1   | FAIL win32_binding_tests: did not start (error 2)\r\n       | 0
the driver names another as well   | 1   | FAIL win32_binding_tests: did not start (error 2)\r\nFAIL main_form_tests: ran no test\r\n | 1
the driver names another only      | 1   | FAIL main_form_tests: did not start (error 2)\r\n           | 1
the driver ends with another code  | 2   | FAIL win32_binding_tests: did not start (error 2)\r\n       | 1
'
  run_rows tests/win/driver-self-test.sh "$BATS_TEST_TMPDIR/build" "$BATS_TEST_TMPDIR/copy"
}

@test "run-copied.sh: the driver's exit code, a skip and Wine's failure as they came" {
  rows='
the driver passes         | 0   | x64: 9 passed, 0 failed, 0 skipped | 0
the driver fails          | 1   | x64: 8 passed, 1 failed, 0 skipped | 1
Wine skips the run (77)   | 77  |                                    | 77
Wine does not start (125) | 125 |                                    | 125
'
  run_rows tests/win/run-copied.sh "$BATS_TEST_TMPDIR/build" "$BATS_TEST_TMPDIR/copy"
}

@test "run-long-path.sh: a skip only where start.exe refused the path and no test ran" {
  touch "$BATS_TEST_TMPDIR/framework_tests.exe"
  rows='
the program passes          | 0   | [==========] 3 tests ran.\n                                      | 0
the program fails           | 1   | [==========] 3 tests ran.\n[  FAILED  ] 1 test\n                | 1
start.exe refuses the path  | 1   | Application could not be started, or no application associated\n | 77
refused, yet tests ran      | 1   | Application could not be started\n[==========] 3 tests ran.\n    | 1
Wine skips the run (77)     | 77  |                                                                  | 77
Wine does not start (125)   | 125 |                                                                  | 125
'
  run_rows tests/win/run-long-path.sh "$BATS_TEST_TMPDIR/framework_tests.exe"
}

@test "ready-prefix.sh: a prefix whose first program fails is not ready" {
  rows='
Wine does not start (125)      | 125 |              | 125
the program does not answer    | 0   | something\n  | 1
the program fails              | 3   | ready\n      | 3
'
  run_rows tools/wine/ready-prefix.sh
}

# The warm-up that keeps first runs from dying in Wine's start-up: a 64-bit
# cmd.exe, and a 32-bit one wherever 32-bit code runs.
@test "ready-prefix.sh: warms up 32-bit Wine where 32-bit code runs, and only there" {
  local wine="$BATS_TEST_TMPDIR/wine" no32 want
  sed -i "s|^wine_dir=.*|wine_dir='$wine'|" "$root/tools/wine/env.sh"
  stub "$wine/wine" 'echo wine-8.0'  # the 32-bit loader runs: natively
  stub "$wine/wineserver" 'exit 0'
  stub "$root/tools/wine/run.sh" "printf '%s\\n' \"\$1\" >>'$BATS_TEST_TMPDIR/started'; echo ready"
  for no32 in 0 1; do
    rm -f "$BATS_TEST_TMPDIR/started"
    KOLVAR_NO_32BIT=$no32 run bash "$root/tools/wine/ready-prefix.sh"
    echo "KOLVAR_NO_32BIT=$no32: $output"
    [ "$status" -eq 0 ]
    want='C:\windows\system32\cmd.exe'
    [ "$no32" = 1 ] || want+=$'\nC:\\windows\\syswow64\\cmd.exe'
    echo "started: $(cat "$BATS_TEST_TMPDIR/started")"
    [ "$(cat "$BATS_TEST_TMPDIR/started")" = "$want" ]
  done
}

@test "run.sh: Wine missing or unable to make its prefix is 125, the program's own code passes through" {
  local wine="$BATS_TEST_TMPDIR/wine"
  cp "$kolvar_checkout/tools/wine/run.sh" "$root/tools/wine/run.sh"
  sed -i "s|^wine_dir=.*|wine_dir='$wine'|" "$root/tools/wine/env.sh"
  run bash "$root/tools/wine/run.sh" cmd.exe
  [ "$status" -eq 125 ] || { echo "no loader: exit code $status, expected 125: $output"; return 1; }
  stub "$wine/wine64" 'exit 1'
  stub "$wine/wineserver" 'exit 0'
  run bash "$root/tools/wine/run.sh" cmd.exe
  [ "$status" -eq 125 ] || { echo "no prefix made: exit code $status, expected 125: $output"; return 1; }
  # shellcheck disable=SC2016 # the stub reads its own arguments
  stub "$wine/wine64" 'case "$1" in wineboot.exe|reg.exe) exit 0 ;; esac; exit 3'
  run bash "$root/tools/wine/run.sh" cmd.exe
  [ "$status" -eq 3 ] || { echo "the program's code: exit code $status, expected 3: $output"; return 1; }
}
