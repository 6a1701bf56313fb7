#!/usr/bin/env bash
# Runs a command in a private namespace where qemu-user runs i386 Linux programs.
# Usage: tools/wine/with-i386-emulation.sh COMMAND [ARG...]
#
# The kernel's refusal of i386 programs does not apply there: a private user
# and mount namespace has a binfmt_misc of its own, in which qemu-user is
# registered for i386 ELF files. Nothing outside the namespace changes and
# nothing is left behind: the registration ends with the namespace's last
# process. Inside already, it only runs the command.
set -euo pipefail
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
entry="$binfmt_misc/kolvar-i386"

[ $# -gt 0 ] || die "usage: with-i386-emulation COMMAND [ARG...]"
if [ -e "$entry" ]; then exec "$@"; fi
if [ "$1" != --inside ]; then
  [ -x "$qemu_i386" ] || die "${qemu_i386#"$kolvar_root"/} is missing (make deps)"
  # Only the namespace's root may register: root inside, then back to the
  # caller's own ids below.
  exec unshare --map-root-user --mount -- "$0" --inside "$(id -u)" "$(id -g)" "$@"
fi
uid=$2 gid=$3
shift 3

mount -t binfmt_misc binfmt_misc "$binfmt_misc" || die "could not mount binfmt_misc in a private namespace"
# i386 ELF executables and shared objects; F opens qemu now, so it serves
# from any folder. The magic and mask are the ELF header's first 20 bytes.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf ':kolvar-i386:M::%s:%s:%s:F' "$magic" "$mask" "$qemu_i386" >"$binfmt_misc/register" \
  || die "could not register qemu-i386 with binfmt_misc"
# The caller's own user id, in a namespace nested in this one (which still
# sees its binfmt_misc), so that files and Wine's server directory are those
# it has outside.
if [ "$uid" -ne 0 ]; then exec unshare --map-user="$uid" --map-group="$gid" -- "$@"; fi
exec "$@"
