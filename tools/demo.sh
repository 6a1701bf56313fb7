#!/usr/bin/env bash
# Removes a read-only file with Kolvar under Wine and shows before and after.
# Usage: tools/demo.sh [PROGRAM]   (make demo; default: the build this machine runs)
set -euo pipefail
kolvar_script=demo
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine/env.sh"
program="${1:-}"

[ -n "$program" ] || program="$("$wine_tools/pick-program.sh")" || die "no program to run"

folder="$(mktemp -d /tmp/kolvar-demo.XXXXXX)"
trap 'chmod -R u+w "$folder"; rm -rf "$folder"' EXIT
file="$folder/Read-only demo.txt"
echo "Kolvar removes me." > "$file"
win_file="$(windows_path "$file")"
"$wine_run" cmd /c attrib +r "$win_file" >"$folder.log" 2>&1 \
  || { cat "$folder.log"; die "Wine could not mark the demo file read-only (cmd /c attrib +r)"; }

echo "== Before"
"$wine_run" cmd /c attrib "$win_file" >"$folder.log" 2>&1 || die "Wine could not list the demo file's attributes"
tr -d '\r' <"$folder.log"
ls -l "$folder"

echo "== Running: Kolvar.exe \"$win_file\""
set +e
"$wine_run" "$program" "$win_file"
code=$?
set -e
rm -f "$folder.log"
echo "exit code: $code"
[ "$code" -ne "$exit_wine_failed" ] || die "Wine could not start $program"

echo "== After"
ls -l "$folder"
if [ -e "$file" ]; then die "the read-only file is still there"; fi
echo "The read-only file is gone; nothing was shown."
