#!/usr/bin/env bash
# The demo with the program as a user receives it: unpacks the package that
# `make dist` left in dist/, checks the programs against SHA256SUMS, and
# removes a read-only file under Wine with the one this machine can run (the
# 32-bit program where 32-bit programs run, else the 64-bit one).
set -euo pipefail
kolvar_script=demo-dist
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/wine/env.sh"

version="$(kolvar_version)"
package="$kolvar_root/dist/Kolvar-$version.zip"
[ -f "$package" ] || die "dist/Kolvar-$version.zip is missing: run 'make dist'"

folder="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-package.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
python3 -m zipfile -e "$package" "$folder" || die "could not unpack $package"
(cd "$folder" && sha256sum -c SHA256SUMS) || die "the unpacked programs do not match SHA256SUMS"

echo "From dist/Kolvar-$version.zip:"
program="$("$wine_tools/pick-program.sh" "$folder/x86/Kolvar.exe" "$folder/x64/Kolvar.exe")"
"$kolvar_root/tools/demo.sh" "$program"
