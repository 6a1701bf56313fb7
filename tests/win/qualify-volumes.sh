#!/usr/bin/env bash
# Checks under Wine that KolvarCheck qualify runs its cases on each local fixed volume.
# Usage: tests/win/qualify-volumes.sh KOLVARCHECK_EXE KOLVAR_EXE   (a CTest test, in a prefix of its own)
#
# Wine's drives are links in the prefix's dosdevices folder. D: is made a
# link to an empty folder: every case must run there under its own ID
# ("OQ-01 D:"), none may fail, and the folder must be empty afterwards. E:
# is made a link to /sys, where no folder can be made: one skipped check
# that says why. Z:, the Unix root, must be one skipped check and get
# nothing. A 32-bit KolvarCheck is skipped (77) where this machine cannot
# run 32-bit programs.
set -euo pipefail
kolvar_script=qualify-volumes
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine/env.sh"

[ $# -eq 2 ] || die "usage: qualify-volumes.sh KOLVARCHECK_EXE KOLVAR_EXE"
check_exe="$1"
kolvar="$2"
for exe in "$check_exe" "$kolvar"; do
  [ -f "$exe" ] || die "$exe is missing; build first"
done
drives="$wine_prefix/dosdevices"
[ -d "$drives" ] || die "no Wine prefix at $wine_prefix"
for letter in d e; do
  if [ -e "$drives/$letter:" ] || [ -L "$drives/$letter:" ]; then
    die "$drives/$letter: is there already: this test needs a prefix of its own"
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-volumes.XXXXXX")"
cleanup() {
  rm -f "$drives/d:" "$drives/e:"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/volume" "$work/reports"
ln -s "$work/volume" "$drives/d:"
ln -s /sys "$drives/e:"
# Only now: a Wine server already up (this check starts one for 32-bit
# code) did not see drives added after it started, under Wine 8.
why="$("$wine_tools/how-32bit-runs.sh" -v "$check_exe")" || skip_32bit "$why"

code=0
"$wine_run" "$check_exe" qualify --program "$(windows_path "$kolvar")" \
  --report "$(windows_path "$work/reports")" </dev/null >"$work/output" 2>&1 || code=$?
tr -d '\r' <"$work/output" >"$work/report"

failures=0
flag() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qxE "$1" "$work/report"; }

[ "$code" -eq 0 ] || flag "exit code $code, expected 0"
for case in 01 02 03 04 05 06 07; do
  has "OQ-$case D:  passed" || flag "OQ-$case D: did not pass"
done
! grep -E '^OQ-[0-9]+ D:  failed$' "$work/report" || flag "a case failed on D:"
has 'Volume D:\\: .*; the cases ran in D:\\KolvarCheck-[0-9]+-[0-9]+, removed afterwards' ||
  flag "the facts do not say the cases ran on D: and the folder went"
has 'OQ E:  skipped' || flag "E:, where no folder can be made, is not one skipped check"
has '  Actual:     no folder could be made there \(error [0-9]+\)' || flag "E:'s skip gives no reason"
has 'OQ Z:  skipped' || flag "Z:, the Unix root, is not one skipped check"
leftovers="$(find "$work/volume" -mindepth 1)"
[ -z "$leftovers" ] || flag "left on D:: $leftovers"
at_root="$(find / -maxdepth 1 -name 'KolvarCheck-*')"
[ -z "$at_root" ] || flag "left at the Unix root: $at_root"

if [ "$failures" -ne 0 ]; then
  cat "$work/report"
  die "$failures check(s) failed"
fi
echo "PASS: the cases ran on D: and left nothing; E: and Z: skipped, each saying why"
