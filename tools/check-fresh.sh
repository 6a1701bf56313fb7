#!/usr/bin/env bash
# Runs the README's two commands, make demo and make test, on a new Debian 12 root.
# Usage: tools/check-fresh.sh   (make check-fresh; root, or it asks sudo)
#
# Makes a plain Debian 12 root (debootstrap's minbase with only git and make
# added, and this machine's own Debian apt sources), clones the commit
# checked out here into it, and runs `make demo` and then `make test` there,
# as root, with that tree as `/`: the root of private mount and process
# namespaces rather than a chroot, inside which the kernel would refuse the
# user namespaces that 32-bit runs need. Prints each command's exit code and
# the end of its log (whole logs in build/check-fresh/), and exits 1 if
# either fails.
#
# The base root is kept as a tarball in KOLVAR_FRESH_CACHE (default
# /var/cache/kolvar-check-fresh) and made again when its recipe changes; each
# check unpacks a fresh copy, and removes it afterwards once nothing is
# mounted under it. The namespaces' mounts and processes end with them.
set -euo pipefail
kolvar_script=check-fresh
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

commands=(demo test)
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# Inside the namespaces (this script again, as their first process): the
# tree becomes the root, and the two commands run with a clean environment.
if [ "${1:-}" = --inside ]; then
  tree="$2"
  mount --bind "$tree" "$tree"
  mount -t proc proc "$tree/proc"
  mount --rbind /sys "$tree/sys"
  mount --rbind /dev "$tree/dev"
  mount -t tmpfs tmpfs "$tree/dev/shm"
  mkdir -p "$tree/.old-root"
  cd "$tree"
  pivot_root . .old-root
  umount -l /.old-root
  rmdir /.old-root
  cd /root/kolvar
  for command in "${commands[@]}"; do
    started=$(date +%s)
    code=0
    env -i HOME=/root PATH="$path" LANG=C.UTF-8 TERM=dumb make "$command" \
      </dev/null >"/root/check-fresh/$command.log" 2>&1 || code=$?
    echo "$code $(($(date +%s) - started))" >"/root/check-fresh/$command.result"
  done
  exit 0
fi

[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
command -v debootstrap >/dev/null || die "debootstrap is not installed (make deps installs it)"
mirror="$(debian_mirror)"
[ -n "$mirror" ] || die "no Debian mirror for bookworm in this machine's apt sources (/etc/apt/sources*)"
commit="$(git -C "$kolvar_root" rev-parse HEAD)" || die "$kolvar_root is not a git checkout"
if [ -n "$(git -C "$kolvar_root" status --porcelain --untracked-files=no)" ]; then
  warn "this checkout has changes; the new machine gets the commit ${commit:0:12} without them"
fi

# This machine's Debian apt sources, which the new root gets as they are.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$file" ] && grep -qE '^[[:space:]]*(deb[[:space:]]|URIs:).*/debian' "$file"; then sources+=("$file"); fi
done
[ "${#sources[@]}" -gt 0 ] || die "no Debian apt sources on this machine to give the new root"

recipe="debootstrap --variant=minbase --include=git,make bookworm $mirror"
cache="${KOLVAR_FRESH_CACHE:-/var/cache/kolvar-check-fresh}"
key="$( { echo "$recipe"; for file in "${sources[@]}"; do echo "== $file"; cat "$file"; done; } \
        | sha256sum | cut -c1-16)"
base="$cache/base-$key.tar.gz"

# Removes a root made here, but never one with anything still mounted under it.
remove_tree() {
  if findmnt -rn -o TARGET | grep -qF "$1"; then
    warn "something is still mounted under $1: left in place"
    return 1
  fi
  rm -rf "$1"
}
tree=""
cleanup() {
  local status=$?
  if [ -n "$tree" ] && [ -d "$tree" ]; then remove_tree "$tree" || status=1; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$cache"
(
  flock 9
  for stale in "$cache"/making.*; do [ ! -d "$stale" ] || remove_tree "$stale" || true; done
  if [ ! -f "$base" ]; then
    echo "== Making a Debian 12 root: $recipe"
    making="$(mktemp -d "$cache/making.XXXXXX")"
    debootstrap --variant=minbase --include=git,make bookworm "$making" "$mirror" >"$making.log" 2>&1 \
      || { tail -n 20 "$making.log"; die "debootstrap failed (log: $making.log)"; }
    rm -f "$making/etc/apt/sources.list"
    for file in "${sources[@]}"; do cp "$file" "$making$file"; done
    tar -C "$making" -czf "$base.partial" . && mv "$base.partial" "$base"
    find "$cache" -maxdepth 1 -name 'base-*.tar.gz' ! -name "$(basename "$base")" -delete
    remove_tree "$making" && rm -f "$making.log"
  fi
) 9>"$cache/lock"

tree="$(mktemp -d /var/tmp/kolvar-fresh.XXXXXX)"
echo "== A new machine in $tree, from ${base#"$cache"/}"
tar -C "$tree" -xzf "$base"
chmod 755 "$tree"
cp /etc/resolv.conf "$tree/etc/resolv.conf"
# The certificate authorities this machine adds to Debian's (a network that
# inspects TLS has its own, which npm's registry is reached through): the
# ca-certificates package, once installed there, trusts them too.
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$tree/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$tree/usr/local/share/ca-certificates/"
fi
git clone --quiet --no-checkout "$kolvar_root" "$tree/root/kolvar"
git -C "$tree/root/kolvar" checkout --quiet --detach "$commit"
mkdir -p "$tree/root/check-fresh"

echo "== make ${commands[*]} in /root/kolvar, commit ${commit:0:12}, as root with that tree as /"
unshare --mount --propagation private --pid --fork -- "$0" --inside "$tree" \
  || warn "the new root's namespaces ended with exit code $?"

logs="$kolvar_root/build/check-fresh"
mkdir -p "$logs"
failed=0
for command in "${commands[@]}"; do
  cp "$tree/root/check-fresh/$command.log" "$logs/$command.log" 2>/dev/null || : >"$logs/$command.log"
  read -r code seconds <"$tree/root/check-fresh/$command.result" 2>/dev/null || { code=none; seconds=0; }
  echo
  echo "== make $command: exit code $code after $((seconds / 60)) min $((seconds % 60)) s; its last lines:"
  tail -n 15 "$logs/$command.log" | sed 's/^/    /'
  [ "$code" = 0 ] || failed=1
done
echo
if [ "$failed" -ne 0 ]; then die "a command failed on the new machine (logs: build/check-fresh/)"; fi
echo "check-fresh: make ${commands[*]} passed on a new Debian 12 machine"
