#!/usr/bin/env bash
# Runs a test program from a folder whose path is longer than MAX_PATH, under Wine.
# Usage: tests/win/run-long-path.sh PROGRAM   (a CTest test)
#
# Windows' CreateProcess cannot start a program at such a path, and neither
# can Wine's: the program is loaded directly by Wine's loader of its own
# architecture (KOLVAR_WINE_DIRECT=1). Wine 8's loaders both do that; Wine
# 10's 32-bit one hands such a path to start.exe, which fails as
# CreateProcess does. Where the loader cannot start it, the test is skipped
# (77) saying so; otherwise its output and exit code are the program's (or
# tools/wine/run.sh's).
set -euo pipefail
kolvar_script=run-long-path
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"

[ $# -eq 1 ] || die "usage: run-long-path.sh PROGRAM"
# Output to a file: nothing of Wine may hold a pipe open.
out="$(mktemp "${TMPDIR:-/tmp}/kolvar-long-path.XXXXXX")"
trap 'rm -f "$out"' EXIT
code=0
KOLVAR_WINE_DIRECT=1 "$wine_run" "$1" </dev/null >"$out" 2>&1 || code=$?
# start.exe's words for a program it could not start; the program itself,
# once started, prints GoogleTest's lines.
if [ "$code" -ne 0 ] && grep -q '^Application could not be started' "$out" \
   && ! grep -q '^\[==========\]' "$out"; then
  echo "Wine's loader does not start $(pe_arch "$1") code from a path of ${#1} characters: $(tr '\n' ' ' <"$out")"
  exit "$exit_skipped"
fi
cat "$out"
exit "$code"
