#!/usr/bin/env bash
# Checks that the Windows tests' driver fails a run in which one test program is missing.
# Usage: tests/win/driver-self-test.sh BUILD_DIR COPY_DIR   (a CTest test)
#
# Installs the test tree's tests folder into COPY_DIR, made afresh, as
# run-copied.sh does, puts a quick test program (main_form_tests.exe) in
# the place of every other one in the folder, and takes one of them away.
# The driver, started under Wine with a clean environment, must then end
# with exit code 1 and report that program alone as failed, as one that did
# not start (error 2). Exits 0 when it does, 1 when not, or
# tools/wine/run.sh's code (77 where 32-bit code cannot run, 125 where Wine
# does not start).
set -euo pipefail
kolvar_script=driver-self-test
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"
# shellcheck source=tests/win/copied-driver.sh
source "$(dirname "${BASH_SOURCE[0]}")/copied-driver.sh"

[ $# -eq 2 ] || die "usage: driver-self-test.sh BUILD_DIR COPY_DIR"
build="$1"
copy="$2"
stand_in=main_form_tests
missing=win32_binding_tests

install_tests "$build" "$copy"
[ -f "$copy/$missing.exe" ] || die "no $missing.exe in $copy to take away"
# planted/ keeps its own program: the marker DLL beside it would stand in
# for a system DLL of any other.
for program in "$copy"/*_tests.exe; do
  case "${program##*/}" in
    run_windows_tests.exe | "$stand_in.exe") ;;
    *) cp "$copy/$stand_in.exe" "$program" ;;
  esac
done
rm "$copy/$missing.exe"

code=0
run_driver "$copy" || code=$?
case "$code" in
  "$exit_skipped" | "$exit_wine_failed") exit "$code" ;;
esac

# The driver's lines end in CR LF.
failures="$(grep '^FAIL ' "$copy.log" | tr -d '\r' || true)"
[ "$code" -eq 1 ] || die "with $missing.exe missing the driver ended with exit code $code, not 1"
[[ "$failures" == "FAIL $missing: "*"did not start (error 2)" && "$failures" != *$'\n'* ]] \
  || die "with $missing.exe missing the driver reported as failed: ${failures:-nothing}"
echo "driver-self-test: the driver failed the run and named $missing.exe alone, as not started"
