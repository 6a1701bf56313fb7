#!/usr/bin/env bash
# Lists the make targets and the scripts, each with its one-line summary.
# Usage: tools/help.sh   (make help)
#
# A target's summary follows "##" on its line in the Makefile; a script's is
# its first comment line (its docstring's in Python), as lint checks.
set -euo pipefail
kolvar_script=help
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kolvar_root"

echo "make TARGET, where TARGET is one of:"
sed -n -E 's/^([a-z0-9-]+):[^=#]*## (.*)/\1\t\2/p' Makefile | awk -F'\t' '{ printf "  %-14s %s\n", $1, $2 }'
echo
echo "Scripts (each one's first lines give its usage):"
tracked_scripts | grep -v '^tests/shell/' | while IFS= read -r file; do
  printf '  %-36s %s\n' "$file" "$(script_header "$file" | head -n 1)"
done
