#!/usr/bin/env bash
# make run FILE=path: runs Kolvar under Wine on one file, given as a Unix
# path (turned into Wine's Z: form) or as a Windows path, and prints the
# exit code.
set -euo pipefail
kolvar_script=run
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine/env.sh"
file="${1:-}"
[ -n "$file" ] || die "usage: make run FILE=path"
program="$("$wine_tools/pick-program.sh")" || exit 1
if [ -e "$file" ] || [[ "$file" == /* ]]; then
  file="$(windows_path "$(realpath -m "$file")")"
fi
set +e
"$wine_run" "$program" "$file"
code=$?
set -e
echo "exit code: $code"
[ "$code" -ne "$exit_wine_failed" ] || die "Wine could not start $program"
