#!/usr/bin/env bash
# Qualifies the release's own kit under Wine: each architecture's KolvarCheck qualify on its Kolvar.exe.
# Usage: release/qualify-kit.sh [PACKAGE [REPORTS]]   (make qualify; default: the zip in dist/, build/qualify)
#
# Unpacks the package and runs x64\KolvarCheck.exe qualify on x64\Kolvar.exe,
# then the x86 pair, each from the kit's own folder so that it holds the
# program to the kit's SHA256SUMS. Both reports (text and JSON) and what
# each printed stay in REPORTS/<arch>/. Exits 1 if either found a
# failed check; a 32-bit run that cannot happen here is skipped saying why
# (under CI it fails, as tools/wine/run.sh decides).
set -euo pipefail
kolvar_script=qualify-kit
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/wine/env.sh"

package="${1:-$kolvar_root/dist/Kolvar-$(kolvar_version).zip}"
reports_root="${2:-$kolvar_root/build/qualify}"
[ -f "$package" ] || die "${package#"$kolvar_root"/} is missing: run 'make dist'"

folder="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-kit.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
python3 -m zipfile -e "$package" "$folder" || die "could not unpack $package"

failed=0
for arch in x64 x86; do
  reports="$reports_root/$arch"
  rm -rf "$reports"
  mkdir -p "$reports"
  code=0
  "$wine_tools/run.sh" "$folder/$arch/KolvarCheck.exe" qualify \
    --program "$(windows_path "$folder/$arch/Kolvar.exe")" --report "$(windows_path "$reports")" \
    >"$reports/output.txt" 2>&1 || code=$?
  counts="$(tail -n 1 "$reports/output.txt" | tr -d '\r')"
  case "$code" in
    0) echo "$arch: $counts (${reports#"$kolvar_root"/}/)" ;;
    "$exit_skipped") echo "$arch: skipped: $(tail -n 1 "$reports/output.txt")" ;;
    *)
      echo "$arch: FAILED, exit code $code: $counts"
      grep -B 5 -A 1 '^  Verdict:    failed' "$reports/output.txt" | grep -E '^[IO]Q-|^  Actual:' || true
      failed=1
      ;;
  esac
done
[ "$failed" -eq 0 ] || die "the kit did not qualify here: ${reports_root#"$kolvar_root"/}/<arch>/ holds the reports"
