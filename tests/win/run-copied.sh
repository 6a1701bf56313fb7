#!/usr/bin/env bash
# Runs the Windows tests as a Windows machine gets them: installs a test
# tree's tests folder (what the workflow's artifact holds) into a fresh
# folder, then starts its driver there under Wine with a clean environment,
# none of the project's variables set, so that each test program has to
# find everything from its own folder. The driver's output goes to a file,
# shown once Wine is done with it.
# Usage: run-copied.sh BUILD_DIR COPY_DIR
set -euo pipefail

usage="usage: run-copied.sh BUILD_DIR COPY_DIR"
build="${1:?$usage}"
copy="${2:?$usage}"
kolvar_script=run-copied
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"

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
