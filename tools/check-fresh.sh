#!/usr/bin/env bash
# Runs the README's two commands, make demo and make test, on a new Debian 12 and 13 root.
# Usage: tools/check-fresh.sh [RELEASE...]   (make check-fresh [RELEASES=trixie]; root, or it asks sudo)
#
# For each release named (codenames: bookworm, trixie; default both), makes
# a plain root of it (debootstrap's minbase with only git and make added,
# and this machine's own Debian apt sources, their suites renamed for that
# release), clones the commit checked out here into it, and runs `make demo`
# and then `make test` there, as root, with that tree as `/`: the root of
# private mount and process namespaces rather than a chroot, inside which
# the kernel would refuse the user namespaces that 32-bit runs need. Prints
# each command's exit code, time and the end of its log (whole logs in
# build/check-fresh/RELEASE/), and exits 1 if any fails.
#
# Each base root is kept as a tarball in KOLVAR_FRESH_CACHE (default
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
releases=("$@")
if [ "${#releases[@]}" -eq 0 ]; then mapfile -t releases < <(cut -d' ' -f1 <<<"$debian_releases"); fi
for release in "${releases[@]}"; do
  [ -n "$(debian_release_name "$release")" ] || die "no release '$release': name one of $(debian_releases_named)"
done
host_release="$(supported_release)"
mirror="$(debian_mirror "$host_release")"
[ -n "$mirror" ] || die "no Debian mirror for $host_release in this machine's apt sources (/etc/apt/sources*)"
commit="$(git -C "$kolvar_root" rev-parse HEAD)" || die "$kolvar_root is not a git checkout"
if [ -n "$(git -C "$kolvar_root" status --porcelain --untracked-files=no)" ]; then
  warn "this checkout has changes; the new machines get the commit ${commit:0:12} without them"
fi

# This machine's Debian apt sources, which a new root gets with this
# release's suites renamed (bookworm-security becomes trixie-security).
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$file" ] && grep -qE '^[[:space:]]*(deb[[:space:]]|URIs:).*/debian' "$file"; then sources+=("$file"); fi
done
[ "${#sources[@]}" -gt 0 ] || die "no Debian apt sources on this machine to give the new root"
sources_for() {  # release, file
  sed "s/\\<$host_release\\>/$1/g" "$2"
}

cache="${KOLVAR_FRESH_CACHE:-/var/cache/kolvar-check-fresh}"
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

# The release's base root, in base: a tarball, made when its recipe has
# none yet.
base_root() {  # release
  local release="$1" recipe key making file
  recipe="debootstrap --variant=minbase --include=git,make $release $mirror"
  key="$( { echo "$recipe"; for file in "${sources[@]}"; do echo "== $file"; sources_for "$release" "$file"; done; } \
          | sha256sum | cut -c1-16)"
  base="$cache/base-$release-$key.tar.gz"
  mkdir -p "$cache"
  (
    flock 9
    for stale in "$cache"/making.*; do [ ! -d "$stale" ] || remove_tree "$stale" || true; done
    if [ ! -f "$base" ]; then
      echo "== Making a $(debian_release_name "$release") root: $recipe"
      making="$(mktemp -d "$cache/making.XXXXXX")"
      debootstrap --variant=minbase --include=git,make "$release" "$making" "$mirror" >"$making.log" 2>&1 \
        || { tail -n 20 "$making.log"; die "debootstrap failed (log: $making.log)"; }
      rm -f "$making/etc/apt/sources.list"
      for file in "${sources[@]}"; do sources_for "$release" "$file" >"$making$file"; done
      tar -C "$making" -czf "$base.partial" . && mv "$base.partial" "$base"
      find "$cache" -maxdepth 1 -name "base-$release-*.tar.gz" ! -name "$(basename "$base")" -delete
      remove_tree "$making" && rm -f "$making.log"
    fi
  ) 9>"$cache/lock"
}

# Runs the two commands on a new root of the release; their logs and
# results go to build/check-fresh/RELEASE/.
check_release() {  # release
  local release="$1" logs
  base_root "$release"
  tree="$(mktemp -d /var/tmp/kolvar-fresh.XXXXXX)"
  echo "== A new $(debian_release_name "$release") machine in $tree, from ${base#"$cache"/}"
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

  logs="$kolvar_root/build/check-fresh/$release"
  rm -rf "$logs"
  mkdir -p "$logs"
  for command in "${commands[@]}"; do
    cp "$tree/root/check-fresh/$command.log" "$logs/$command.log" 2>/dev/null || : >"$logs/$command.log"
    cp "$tree/root/check-fresh/$command.result" "$logs/$command.result" 2>/dev/null || echo "none 0" >"$logs/$command.result"
  done
  remove_tree "$tree"
  tree=""
}

failed=0
summary=()
for release in "${releases[@]}"; do
  check_release "$release"
  for command in "${commands[@]}"; do
    logs="$kolvar_root/build/check-fresh/$release"
    read -r code seconds <"$logs/$command.result"
    echo
    echo "== $(debian_release_name "$release"): make $command: exit code $code after $((seconds / 60)) min $((seconds % 60)) s; its last lines:"
    tail -n 15 "$logs/$command.log" | sed 's/^/    /'
    summary+=("$(printf '%-20s make %-5s exit code %-4s %3d min %2d s' \
      "$(debian_release_name "$release")" "$command" "$code" $((seconds / 60)) $((seconds % 60)))")
    [ "$code" = 0 ] || failed=1
  done
  echo
done
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then die "a command failed on a new machine (logs: build/check-fresh/)"; fi
echo "check-fresh: make ${commands[*]} passed on a new machine of each: $(for release in "${releases[@]}"; do debian_release_name "$release"; done | paste -sd, - | sed 's/,/, /g')"
