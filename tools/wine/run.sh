#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own 64-bit prefix, headless.
# Usage: tools/wine/run.sh PROGRAM [ARG...]   (the make targets' runner; CTest's emulator)
#
# Headless unless KOLVAR_WINE_GRAPHICS says otherwise. Programs start
# through Wine's 64-bit loader: Debian's `wine` wrapper picks the 32-bit one
# whenever it is installed, and some kernels refuse it. Where 32-bit code
# runs only emulated, every program runs in the namespace of
# tools/wine/with-i386-emulation.sh, and the prefix is made there too: a
# prefix made outside it has no 32-bit system files. Where 32-bit code
# cannot run at all, a 32-bit program is not started: this says why and
# exits with 77, which CTest reports as a skip (under CI, 1: a failure).
# Wine itself failing to start exits with 125, a code apart from the
# program's own (tools/common.sh).
#
# KOLVAR_WINE_DIRECT=1 loads a 32-bit program named by its Unix path with the
# 32-bit loader itself, as the 64-bit loader does a 64-bit one: otherwise it
# passes through Wine's CreateProcess, which cannot start a program whose
# path is longer than MAX_PATH.
set -euo pipefail
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# Wine's debug channels stay quiet unless KOLVAR_WINEDEBUG names some.
export WINEPREFIX="$wine_prefix" WINEARCH=win64 WINEDEBUG="${KOLVAR_WINEDEBUG:--all}"
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

wine_failed() { die_with "$exit_wine_failed" "$@"; }
[ -x "$wine_loader" ] || wine_failed "Wine cannot start: $wine_loader is missing (install wine64: make deps)"

decide_i386_mode
arch=other
if [ -f "${1:-}" ]; then arch="$(pe_arch "$1")"; fi
if [ "$i386_mode" = no ] && [ "$arch" = x86 ]; then skip_32bit "$(i386_refusal)"; fi
in_place=()
if [ "$i386_mode" = emulated ]; then
  in_place=("$wine_tools/with-i386-emulation.sh")
  # For the few tests whose tools do not work on emulated code.
  export KOLVAR_I386_EMULATED=1
fi
loader="$wine_loader"
if [ "${KOLVAR_WINE_DIRECT:-0}" != 0 ] && [ "$arch" = x86 ]; then loader="$wine_loader32"; fi

# Ready: made to the end, and with the 32-bit system files wherever 32-bit
# code can run.
prefix_ready() {
  [ -f "$WINEPREFIX/.kolvar-ready" ] \
    && { [ "$i386_mode" = no ] || [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; }
}
make_prefix() {
  local log="$WINEPREFIX.log"
  if [ -f "$WINEPREFIX/.kolvar-ready" ]; then
    # One of ours, made where 32-bit code could not run: made again.
    "$wine_server" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
  # Output to a file: Wine's background services would hold a pipe open.
  "${in_place[@]}" "$wine_loader" wineboot.exe -i >"$log" 2>&1 \
    || wine_failed "Wine could not create its prefix in $WINEPREFIX (see $log)"
  # Headless by default: the null graphics driver needs no X server.
  "${in_place[@]}" "$wine_loader" reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics \
    /d "${KOLVAR_WINE_GRAPHICS:-null}" /f >>"$log" 2>&1 \
    || wine_failed "Wine could not set its graphics driver (see $log)"
  "$wine_server" -w
  if [ "$i386_mode" != no ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    wine_failed "Wine made its prefix without 32-bit system files (32-bit code runs $i386_mode here; see $log)"
  fi
  touch "$WINEPREFIX/.kolvar-ready"
}
if ! prefix_ready; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Tests may start at once: one of them makes the prefix, the others wait.
  # Wine's processes must not inherit the lock, or it is never let go.
  (
    flock 9
    prefix_ready || make_prefix 9>&-
  ) 9>"$WINEPREFIX.lock"
fi

shopt -s execfail
# shellcheck disable=SC2093 # exec fails only when the loader cannot run; the line after says so
exec "${in_place[@]}" "$loader" "$@"
wine_failed "Wine cannot start: $loader could not be run (exit code $?)"
