#!/usr/bin/env bash
# make run FILE=path: runs Kolvar under Wine on one file, given as a Unix
# path (turned into Wine's Z: form) or as a Windows path, and prints the
# exit code.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
file="${1:-}"
[ -n "$file" ] || { echo "usage: make run FILE=path" >&2; exit 2; }
program="$("$root/tools/pick-program")" || exit 1
if [ -e "$file" ] || [[ "$file" == /* ]]; then
  absolute="$(realpath -m "$file")"
  file="Z:${absolute//\//\\}"
fi
set +e
"$root/tools/wine-run" "$program" "$file"
code=$?
set -e
echo "exit code: $code"
[ "$code" -ne 125 ] || { echo "run: Wine could not start $program" >&2; exit 1; }
