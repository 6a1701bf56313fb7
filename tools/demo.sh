#!/usr/bin/env bash
# Removes a read-only file with Kolvar under Wine and shows before and after.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wine_run="$root/tools/wine-run"

folder="$(mktemp -d /tmp/kolvar-demo.XXXXXX)"
trap 'chmod -R u+w "$folder"; rm -rf "$folder"' EXIT
file="$folder/Read-only demo.txt"
echo "Kolvar removes me." > "$file"
win_file="$("$wine_run" winepath -w "$file")"
"$wine_run" cmd /c attrib +r "$win_file" >/dev/null

echo "== Before"
"$wine_run" cmd /c attrib "$win_file" | tr -d '\r'
ls -l "$folder"

echo "== Running: Kolvar.exe \"$win_file\""
set +e
"$wine_run" "$root/build/win/Kolvar.exe" "$win_file"
code=$?
set -e
echo "exit code: $code"

echo "== After"
ls -l "$folder"
if [ -e "$file" ]; then echo "The file is still there."; exit 1; fi
echo "The read-only file is gone; nothing was shown."
