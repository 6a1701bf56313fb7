#!/usr/bin/env bash
# Checks that the package is reproducible: two fresh clones give the same bytes.
# Usage: release/dist-twice.sh [--compare DIST DIST]
#
# Clones the commit checked out here into two fresh folders of different
# names and depths, runs `make dist` in each (which also reads each package
# back, against the schemas this checkout finds: KOLVAR_SCHEMAS or
# ../shared/schemas beside it), and compares every file of the two dist/
# folders byte for byte: the zip, the MSIs, the manifests and SHA256SUMS.
# When this checkout has no changes, its own dist/ (built on whatever build/
# holds) is made and compared too; its signed release (dist/signed/, which
# make dist does not make) is left out. --compare only compares two dist/
# folders so. Says which bytes differ, and exits 1 if any do.
set -euo pipefail
kolvar_script=dist-twice
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"

# compare <dist folder> <dist folder>: every file of each, byte for byte.
differences=0
compare() {
  local a="$1" b="$2" names
  names="$( (cd "$a" && find . -maxdepth 1 -type f -printf '%f\n'; cd "$b" && find . -maxdepth 1 -type f -printf '%f\n') | sort -u)"
  for name in $names; do
    if [ ! -f "$a/$name" ] || [ ! -f "$b/$name" ]; then
      echo "DIFFERS  $name: only in one of $a and $b"
      differences=$((differences + 1))
    elif cmp -s "$a/$name" "$b/$name"; then
      echo "same     $name ($(stat -c %s "$a/$name") bytes)"
    else
      echo "DIFFERS  $name: $(cmp -l "$a/$name" "$b/$name" 2>/dev/null | wc -l) bytes; first (offset, octal values):"
      # cmp exits 1 on a difference: the listing goes on to the next file.
      { cmp -l "$a/$name" "$b/$name" 2>&1 || true; } | head -n 8 | sed 's/^/           /'
      differences=$((differences + 1))
    fi
  done
  [ -n "$names" ] || { echo "DIFFERS  nothing to compare in $a and $b"; differences=$((differences + 1)); }
}

if [ "${1:-}" = --compare ]; then
  if [ $# -ne 3 ] || [ ! -d "$2" ] || [ ! -d "$3" ]; then
    die "usage: release/dist-twice.sh [--compare DIST DIST]"
  fi
  compare "$2" "$3"
  [ "$differences" -eq 0 ] || die "$differences files differ"
  exit 0
fi

commit="$(git -C "$kolvar_root" rev-parse HEAD)" || die "$kolvar_root is not a git checkout"
clean=1
if [ -n "$(git -C "$kolvar_root" status --porcelain)" ]; then
  clean=0
  warn "this checkout has changes; the clones build the commit ${commit:0:12} without them"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-dist.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The clones have no ../shared beside them: they read this checkout's schemas.
KOLVAR_SCHEMAS="${KOLVAR_SCHEMAS:-$(cd "$kolvar_root/.." && pwd)/shared/schemas}"
export KOLVAR_SCHEMAS
first="$work/a"
second="$work/second/build-of-the-same-commit"

for folder in "$first" "$second"; do
  echo "== make dist in $folder"
  git clone --quiet --no-checkout "$kolvar_root" "$folder"
  git -C "$folder" checkout --quiet --detach "$commit"
  log="$folder.log"
  if ! make -C "$folder" dist >"$log" 2>&1; then
    tail -n 40 "$log"
    die "make dist failed in $folder (whole log above, last lines)"
  fi
  grep -E '^(package:|installers:|FAIL|skip)' "$log" || true
done

echo "== Two clean builds of ${commit:0:12} in two folders"
compare "$first/dist" "$second/dist"
for arch in win win64; do
  file="build/$arch/Kolvar.exe"
  if cmp -s "$first/$file" "$second/$file"; then
    echo "same     $file"
  else
    echo "DIFFERS  $file: $(cmp -l "$first/$file" "$second/$file" | wc -l) bytes"
    differences=$((differences + 1))
  fi
done

if [ "$clean" = 1 ]; then
  echo "== make dist here, in $kolvar_root, and the same compared with a clean build"
  make -C "$kolvar_root" dist >"$work/here.log" 2>&1 || { tail -n 40 "$work/here.log"; die "make dist failed here"; }
  compare "$kolvar_root/dist" "$first/dist"
fi

if [ "$differences" -gt 0 ]; then
  die "$differences files differ between builds of the same commit"
fi
echo "dist-twice: the same commit gave the same bytes in every folder"
