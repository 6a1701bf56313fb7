#!/usr/bin/env bash
# Says how this machine runs 32-bit Windows programs under Wine: natively, emulated or no.
# Usage: tools/wine/how-32bit-runs.sh [-v] [PROGRAM]
#
# "emulated": the kernel refuses i386 Linux programs, so Wine's 32-bit loader
# runs under qemu-user in a private namespace. Exit code 0 when they run, 1
# when not; with -v one sentence instead of the word, saying why. Given a
# PROGRAM, only says whether that program can run here: one that is not
# 32-bit always can, and a 32-bit one is only news when it cannot.
# Beyond the quick decision that tools/wine/run.sh makes for every program, a
# real 32-bit Windows program (Wine's own cmd.exe) must print its line.
# KOLVAR_NO_32BIT=1 forces "no"; KOLVAR_EMULATE_32BIT=1 forces emulation
# where the kernel would run 32-bit code itself.
set -uo pipefail
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

verbose=""
if [ "${1:-}" = -v ]; then verbose=1; shift; fi
program="${1:-}"
if [ -n "$program" ] && [ "$(pe_arch "$program")" != x86 ]; then exit 0; fi

answer() {  # word, sentence
  if [ -z "$verbose" ]; then echo "$1"; elif [ -z "$program" ] || [ "$1" = no ]; then echo "$2"; fi
  [ "$1" != no ]
  exit
}

decide_i386_mode
[ "$i386_mode" != no ] || answer no "$(i386_refusal)"

# Output to a file, not a pipe: nothing of Wine may hold a pipe open.
out="$(mktemp "${TMPDIR:-/tmp}/kolvar-probe.XXXXXX")"
trap 'rm -f "$out"' EXIT
"$wine_run" 'C:\windows\syswow64\cmd.exe' /c echo 32-bit code runs >"$out" 2>&1
if ! grep -q '32-bit code runs' "$out"; then
  i386_reason="Wine's 32-bit cmd.exe did not run ($i386_mode): $(grep -m1 . "$out")"
  answer no "$(i386_refusal)"
fi
case "$i386_mode" in
  natively) answer natively "32-bit programs run natively ($("$wine_loader32" --version) from $wine_loader32)." ;;
  emulated) answer emulated "32-bit programs run emulated: the kernel refuses i386 programs, so Wine's 32-bit loader runs under $("$qemu_i386" --version | head -n1) (${qemu_i386#"$kolvar_root"/}) in a private namespace, about 5 times slower." ;;
esac
