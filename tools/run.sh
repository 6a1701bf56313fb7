#!/usr/bin/env bash
# Runs Kolvar under Wine on one file and prints its exit code.
# Usage: tools/run.sh FILE   (make run FILE=path)
#
# FILE is a Unix path (turned into Wine's Z: form) or a Windows path.
set -euo pipefail
kolvar_script=run
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine/env.sh"
file="${1:-}"
[ -n "$file" ] || die "usage: make run FILE=path"
program="$("$wine_tools/pick-program.sh")" || exit 1
if [ -e "$file" ] || [ -L "$file" ] || [[ "$file" == /* ]]; then
  # -s: a link is named as itself, not as the file it leads to.
  file="$(windows_path "$(realpath -m -s "$file")")"
fi
set +e
"$wine_run" "$program" "$file"
code=$?
set -e
echo "exit code: $code"
[ "$code" -ne "$exit_wine_failed" ] || die "Wine could not start $program"
