# shellcheck shell=bash
# shellcheck disable=SC2034 # its variables are for the scripts that source it
# The Wine helper: Wine's programs, the prefix, Windows paths, architectures, 32-bit runs.
# Usage: source tools/wine/env.sh   (it sources tools/common.sh)
#
# Wine's programs are named by where they are installed: none is called from
# PATH, where a new machine may not have them.
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

wine_dir=/usr/lib/wine
wine_loader="$wine_dir/wine64"      # Wine's 64-bit loader: every program starts here
wine_loader32="$wine_dir/wine"      # the 32-bit loader, an i386 Linux program
wine_server="$wine_dir/wineserver"
wine_tools="$kolvar_root/tools/wine"
wine_run="$wine_tools/run.sh"

# One 64-bit prefix of the project's own, unless the caller names another.
wine_prefix="${KOLVAR_WINEPREFIX:-$kolvar_root/build/wineprefix}"

# qemu-user 10 (tools/install-deps.sh says from where): Debian 12's own 7.2
# ignores MAP_FIXED_NOREPLACE, and Wine then takes minutes to start each
# process.
qemu_i386="$kolvar_root/build/qemu/qemu-i386"
qemu_package=qemu-user
qemu_min_major=10
# Where the kernel's binfmt_misc is mounted (a test points it elsewhere).
binfmt_misc=/proc/sys/fs/binfmt_misc

# Wine shows the Unix root as drive Z:.
windows_path() { local p="$1"; printf 'Z:%s' "${p//\//\\}"; }

# x86 or x64 for a Windows program, "other" for anything else.
pe_arch() {
  case "$(x86_64-w64-mingw32-objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p')" in
    pei-i386) echo x86 ;;
    pei-x86-64) echo x64 ;;
    *) echo other ;;
  esac
}

# How 32-bit Windows programs run here, in i386_mode: "natively" (the kernel
# runs Wine's 32-bit loader), "emulated" (it refuses i386 programs, so they
# run under qemu-user in a private namespace: tools/wine/with-i386-emulation.sh)
# or "no", with the reason in i386_reason. KOLVAR_NO_32BIT=1 forces "no";
# KOLVAR_EMULATE_32BIT=1 takes the emulated path where the kernel would run
# the loader itself. Quick: tools/wine/how-32bit-runs.sh also runs a program.
decide_i386_mode() {
  i386_mode=no
  i386_reason=""
  if [ "${KOLVAR_NO_32BIT:-0}" != 0 ]; then
    i386_reason="KOLVAR_NO_32BIT is set"
  elif [ ! -x "$wine_loader32" ]; then
    i386_reason="$wine_loader32 is not installed: wine32:i386 (make deps)"
  elif [ "${KOLVAR_EMULATE_32BIT:-0}" = 0 ] && "$wine_loader32" --version >/dev/null 2>&1; then
    i386_mode=natively
  elif [ ! -x "$qemu_i386" ]; then
    i386_reason="the kernel refuses i386 programs and ${qemu_i386#"$kolvar_root"/} is missing (make deps)"
  elif [ -z "$(qemu_major)" ]; then
    i386_reason="${qemu_i386#"$kolvar_root"/} reports no version: it does not run here (make deps)"
  elif ! qemu_recent; then
    i386_reason="${qemu_i386#"$kolvar_root"/} is older than qemu $qemu_min_major (make deps)"
  elif ! unshare --map-root-user --mount true 2>/dev/null; then
    i386_reason="the kernel refuses i386 programs and does not allow unprivileged user namespaces, where they could run under qemu"
  elif [ ! -d "$binfmt_misc" ]; then
    i386_reason="the kernel refuses i386 programs and has no binfmt_misc to run them under qemu"
  else
    i386_mode=emulated
  fi
}
# The major version qemu-i386 reports; nothing when it reports none.
qemu_major() { "$qemu_i386" --version 2>/dev/null | sed -n '1s/.* version \([0-9]*\)\..*/\1/p'; }
# False for a qemu that reports no version too: it cannot be relied on.
qemu_recent() {
  local major
  major="$(qemu_major)"
  [ -n "$major" ] && [ "$major" -ge "$qemu_min_major" ]
}

# The sentence that says 32-bit programs cannot run here, and why.
i386_refusal() {
  echo "this machine cannot run 32-bit programs: the 32-bit build was compiled and its file checked, not run ($i386_reason)"
}

# skip_32bit SENTENCE: a 32-bit run that cannot happen here ends, saying
# why: a skip (exit_skipped), but under CI a failure, since CI must run the
# 32-bit program, the one most machines get.
skip_32bit() {
  under_ci && die "$1; under CI it must run"
  echo "$1"
  exit "$exit_skipped"
}
