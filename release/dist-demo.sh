#!/usr/bin/env bash
# The demo with the program as a user receives it: unpacks a release package
# (by default the one `make dist` left in dist/), checks the programs against
# SHA256SUMS, and removes a read-only file under Wine with the one this
# machine can run (the 32-bit program where 32-bit programs run, else the
# 64-bit one).
#   dist-demo.sh [PACKAGE]   (e.g. dist/Kolvar-<version>-signed.zip)
set -euo pipefail
kolvar_script=demo-dist
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/wine/env.sh"

package="${1:-$kolvar_root/dist/Kolvar-$(kolvar_version).zip}"
[ -f "$package" ] || die "${package#"$kolvar_root"/} is missing: run 'make dist'"

folder="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-package.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
python3 -m zipfile -e "$package" "$folder" || die "could not unpack $package"
(cd "$folder" && sha256sum -c SHA256SUMS) || die "the unpacked programs do not match SHA256SUMS"

echo "From ${package#"$kolvar_root"/}:"
program="$("$wine_tools/pick-program.sh" "$folder/x86/Kolvar.exe" "$folder/x64/Kolvar.exe")"
"$kolvar_root/tools/demo.sh" "$program"
