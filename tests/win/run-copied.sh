#!/usr/bin/env bash
# Runs the Windows tests' driver from a copy of their folder, under Wine with a clean environment.
# Usage: tests/win/run-copied.sh BUILD_DIR COPY_DIR   (a CTest test)
#
# Runs the tests as a Windows machine gets them: installs the test tree's
# tests folder (what the workflow's artifact holds) into COPY_DIR, made
# afresh, then starts run_windows_tests.exe there with none of the
# project's variables set, so that each test program has to find everything
# from its own folder. The driver's output goes to COPY_DIR.log, shown once
# Wine is done with it. Exits with the driver's code, or tools/wine/run.sh's
# (77 where 32-bit code cannot run, 125 where Wine does not start).
set -euo pipefail
kolvar_script=run-copied
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"

[ $# -eq 2 ] || die "usage: run-copied.sh BUILD_DIR COPY_DIR"
build="$1"
copy="$2"

rm -rf "$copy"
cmake --install "$build" --prefix "$copy" >"$copy.install.log" 2>&1 \
  || { cat "$copy.install.log"; die "could not install the tests of $build into $copy"; }
[ -f "$copy/run_windows_tests.exe" ] || die "no run_windows_tests.exe in $copy"

# Wine needs HOME, PATH and a UTF-8 locale (it names Unix files in the
# locale's character set, and some tests' names are not ASCII); the
# wrapper's own switches say how 32-bit code runs here and which prefix to
# use (no test program reads them).
clean=(HOME="$HOME" PATH="$PATH" LANG=C.UTF-8)
for name in KOLVAR_NO_32BIT KOLVAR_EMULATE_32BIT KOLVAR_WINEPREFIX; do
  if [ -n "${!name:-}" ]; then clean+=("$name=${!name}"); fi
done
code=0
env -i "${clean[@]}" "$wine_run" "$copy/run_windows_tests.exe" </dev/null >"$copy.log" 2>&1 \
  || code=$?
cat "$copy.log"
exit "$code"
