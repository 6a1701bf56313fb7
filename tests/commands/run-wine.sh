#!/usr/bin/env bash
# Runs the commands table's Wine and host rows as a reader types them, each held to the output its row names.
# Usage: tests/commands/run-wine.sh [TABLE]   (CTest's commands_x64, after make dist)
#
# TABLE is tests/commands/commands.txt unless given (a test gives it a broken
# copy). The rows run in the table's order, in a Wine prefix of their own,
# build/wineprefix-commands, made afresh each run, with the release's files
# (dist/ in the current folder, or for a row "in the zip" the zip unpacked
# into a folder of its own among them, as a reader unpacks it beside the
# MSIs): a wine row as a batch file in Wine's 64-bit cmd, a wine32 row in
# its 32-bit cmd too (where 32-bit code runs: otherwise a skip of that row,
# and under CI a failure), a host row in bash on this machine. @VERSION@
# and {PRODUCT-CODE} (the x64 MSI's) are put in place; drive D: is a folder
# of the work space. Prints each row and its verdict; exits 1 if any failed.
set -euo pipefail
kolvar_script=commands
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"

table="${1:-$kolvar_root/tests/commands/commands.txt}"
[ -f "$table" ] || die "no table $table"
version="$(kolvar_version)"
dist="$kolvar_root/dist"
for file in "Kolvar-$version.zip" "Kolvar-$version-x64.msi"; do
  [ -f "$dist/$file" ] || die "dist/$file is missing: run 'make dist'"
done
product_code="$(msiinfo export "$dist/Kolvar-$version-x64.msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')"
decide_i386_mode

export KOLVAR_WINEPREFIX="$kolvar_root/build/wineprefix-commands"
prefix="$KOLVAR_WINEPREFIX"
# One run at a time in the prefix; each starts from a new one, so that no
# Kolvar an earlier run installed is there.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.commands.lock"
flock 9
if [ -d "$prefix" ]; then
  WINEPREFIX="$prefix" "$wine_server" -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-commands.XXXXXX")"
trap 'WINEPREFIX="$prefix" "$wine_server" -k >/dev/null 2>&1 || true; chmod -R u+w "$work"; rm -rf "$work"' EXIT
"$wine_run" cmd.exe /c exit >"$work/prefix.log" 2>&1 9>&- || { cat "$work/prefix.log"; die "Wine could not make its prefix"; }
unpacked="$work/release/Kolvar-$version"
mkdir -p "$work/release" "$unpacked" "$work/d"
cp "$dist"/* "$work/release/" 2>/dev/null || true
python3 -m zipfile -e "$work/release/Kolvar-$version.zip" "$unpacked"
ln -s "$work/d" "$prefix/dosdevices/d:"

# A Windows path of the table as this machine reaches it.
unix_path() {
  local path="${1//\\//}"
  case "$path" in
    [Cc]:/*) echo "$prefix/drive_c/${path:3}" ;;
    [Dd]:/*) echo "$work/d/${path:3}" ;;
    *) die "no drive for $1" ;;
  esac
}
# The names a row's lines carry, put in place.
filled() { local line="${1//@VERSION@/$version}"; printf '%s' "${line//\{PRODUCT-CODE\}/$product_code}"; }

# run_batch CMD LINE...: the lines as a batch file in the row's folder, the
# program's folder last on PATH (Wine's cmd once failed to find msiexec
# behind it just after msiexec /x removed it), "exit-code=N" after each;
# output in $work/out.
run_batch() {
  local cmd="$1" line
  shift
  {
    printf '@echo off\r\n'
    printf 'cd /d "%s"\r\n' "$(windows_path "$folder")"
    printf 'set "PATH=%%PATH%%;C:\\Program Files\\Kolvar"\r\n'
    for line in "$@"; do printf '%s\r\necho exit-code=%%ERRORLEVEL%%\r\n' "$(filled "$line")"; done
  } >"$work/row.cmd"
  "$wine_run" "$cmd" /c "$(windows_path "$work/row.cmd")" </dev/null >"$work/raw" 2>&1 9>&- || true
  tr -d '\r' <"$work/raw" >"$work/out"
}
run_host() {
  local line
  for line in "$@"; do (cd "$folder" && eval "$(filled "$line")") || true; done 2>&1 | tr -d '\r' >"$work/out"
}

failures=0
verdict() {  # title, problems (empty: passed)
  if [ -z "$2" ]; then echo "ok    $1"; else
    echo "FAIL  $1"
    printf '%s\n' "$2" | sed 's/^/        /'
    sed 's/^/        | /' "$work/out"
    failures=$((failures + 1))
  fi
}
# Kolvar may still be at work when a batch file does not wait for it.
settled() {  # gone|kept UNIX_PATH
  local _
  for _ in $(seq 50); do
    if [ "$1" = gone ]; then [ ! -e "$2" ] && return 0; else [ -e "$2" ] || return 1; fi
    sleep 0.2
  done
  [ "$1" = kept ]
}
# check: the output and the files against the row's expectations.
check() {
  local problems="" expectation path
  for expectation in "${expect[@]}"; do
    case "$expectation" in
      "> "*) grep -qP -- "${expectation#> }" "$work/out" || problems+="no line matches ${expectation#> }"$'\n' ;;
      "! "*) ! grep -qP -- "${expectation#! }" "$work/out" || problems+="a line matches ${expectation#! }"$'\n' ;;
      "gone "*) path="$(unix_path "${expectation#gone }")"; settled gone "$path" || problems+="still there: ${expectation#gone }"$'\n' ;;
      "kept "*) path="$(unix_path "${expectation#kept }")"; settled kept "$path" || problems+="removed: ${expectation#kept }"$'\n' ;;
    esac
  done
  printf '%s' "$problems"
}
run_row() {
  [ -n "$title" ] || return 0
  local runner file path
  for file in "${files[@]}"; do
    path="$(unix_path "$file")"
    mkdir -p "$(dirname "$path")"
    rm -f "$path"
    printf 'Kolvar removes me.\r\n' >"$path"
    chmod a-w "$path"
  done
  for runner in $runners; do
    case "$runner" in
      wine) run_batch cmd.exe "${lines[@]}"; verdict "$title" "$(check)" ;;
      wine32)
        if [ "$i386_mode" = no ]; then
          under_ci && { echo "" >"$work/out"; verdict "$title (32-bit cmd)" "$(i386_refusal); under CI it must run"$'\n'; continue; }
          echo "skip  $title (32-bit cmd): $(i386_refusal)"
        else
          run_batch 'C:\windows\syswow64\cmd.exe' "${lines[@]}"; verdict "$title (32-bit cmd)" "$(check)"
        fi ;;
      host) run_host "${lines[@]}"; verdict "$title" "$(check)" ;;
    esac
  done
}

title="" runners="" lines=() files=() expect=() folder="$work/release"
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    "== "*)
      run_row
      head="${line#== }"
      runners=" ${head%%: *} " title=""
      lines=() files=() expect=() folder="$work/release"
      # Only the rows this script runs; the Windows runners take the rest.
      [[ "$runners" == *" wine "* || "$runners" == *" wine32 "* || "$runners" == *" host "* ]] \
        && title="${head#*: }" ;;
    "\$ "*) lines+=("${line#\$ }") ;;
    "file "*) files+=("${line#file }") ;;
    "in the zip") folder="$unpacked" ;;
    "> "* | "! "* | "gone "* | "kept "*) expect+=("$line") ;;
  esac
done <"$table"
run_row

[ "$failures" -eq 0 ] || die "$failures rows failed"
echo "every row passed"
