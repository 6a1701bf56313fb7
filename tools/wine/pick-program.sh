#!/usr/bin/env bash
# Prints the Kolvar.exe this machine should run: the 32-bit one where it runs, else the 64-bit.
# Usage: tools/wine/pick-program.sh [X86_PROGRAM X64_PROGRAM]   (default: the two builds)
#
# Says which, and how, on standard error in one line.
set -euo pipefail
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
x86="${1:-$kolvar_root/build/win/Kolvar.exe}"
x64="${2:-$kolvar_root/build/win64/Kolvar.exe}"
mode="$("$wine_tools/how-32bit-runs.sh" || true)"
case "$mode" in
  natively | emulated)
    program="$x86"
    echo "Running the 32-bit program, ${program#"$kolvar_root"/}, $mode." >&2 ;;
  *)
    program="$x64"
    echo "Running the 64-bit program, ${program#"$kolvar_root"/}: $("$wine_tools/how-32bit-runs.sh" -v)." >&2 ;;
esac
[ -f "$program" ] || die "$program is missing: run 'make build'"
echo "$program"
