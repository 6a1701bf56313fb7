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
# shellcheck source=tests/win/copied-driver.sh
source "$(dirname "${BASH_SOURCE[0]}")/copied-driver.sh"

[ $# -eq 2 ] || die "usage: run-copied.sh BUILD_DIR COPY_DIR"
build="$1"
copy="$2"

install_tests "$build" "$copy"
code=0
run_driver "$copy" || code=$?
exit "$code"
