#!/usr/bin/env bash
# The demo with the program taken out of a release package, as a user receives it.
# Usage: release/dist-demo.sh [PACKAGE]   (make demo-dist; default: the zip in dist/)
#
# Unpacks the package (e.g. dist/Kolvar-<version>-signed.zip), checks the
# programs against SHA256SUMS, and removes a read-only file under Wine with
# the one this machine can run (the 32-bit program where 32-bit programs
# run, else the 64-bit one).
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
