#!/usr/bin/env bats
# Tests tools/install-deps.sh: the packages and qemu it picks for the release it runs on.
# Usage: bats tests/shell/install-deps.bats   (make test-scripts runs every file here)
#
# Each case runs the script on a copy of tools/, as root of a private user
# and mount namespace in which /etc/os-release and /etc/apt are the test's
# own; apt-get, dpkg and dpkg-query are stubs, so nothing is installed.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  unshare --map-root-user --mount true 2>/dev/null || missing "no unprivileged user namespaces here"
  stub_setup
  checkout="$BATS_TEST_TMPDIR/checkout"
  mkdir -p "$checkout"
  cp -r "$kolvar_checkout/tools" "$checkout/"
  log="$BATS_TEST_TMPDIR/apt-get.log"
  stub dpkg-query 'exit 1'  # nothing is installed
  # shellcheck disable=SC2016 # the stub's own arguments
  stub dpkg '[ "$1" != --print-foreign-architectures ] || echo i386'
  # apt-get records each call, and the sources list it was given.
  stub apt-get "echo \"apt-get \$*\" >>'$log'
    for arg; do case \"\$arg\" in Dir::Etc::SourceList=*) cat \"\${arg#*=}\" >>'$log' ;; esac; done"
}

# Runs install-deps.sh on a machine whose os-release says RELEASE, with apt
# sources naming it.
install_deps_on() {  # codename, pretty name
  local etc="$BATS_TEST_TMPDIR/etc"
  mkdir -p "$etc/apt/sources.list.d"
  printf 'PRETTY_NAME="%s"\nVERSION_CODENAME=%s\n' "$2" "$1" >"$etc/os-release"
  printf 'deb http://deb.example/debian %s main\n' "$1" >"$etc/apt/sources.list"
  # Emulated 32-bit runs, so that qemu is fetched here even where the kernel
  # would run Wine's 32-bit loader.
  # shellcheck disable=SC2016 # the inner shell's arguments
  run env KOLVAR_EMULATE_32BIT=1 unshare --map-root-user --mount -- bash -c '
    mount --bind "$1/os-release" /etc/os-release && mount --bind "$1/apt" /etc/apt && exec "$2"' \
    _ "$etc" "$checkout/tools/install-deps.sh"
}

# One row per release: its codename, then what must be installed for it and
# the suite qemu-user comes from.
release_cases='
bookworm | libclang-rt-14-dev | bookworm-backports
trixie   | libclang-rt-19-dev | trixie
'

@test "install-deps: each supported release gets its own packages and qemu" {
  local codename package suite failures=0
  while IFS='|' read -r codename package suite; do
    [ -n "$codename" ] || continue
    rm -f "$log"
    install_deps_on "$codename" "Debian $codename"
    # It stops at the qemu download: the stub downloads nothing.
    if [[ "$output" != *"Installing: "*" $package"* ]] || ! grep -q "install .* $package" "$log" \
       || ! grep -q "^deb .* http://deb.example/debian $suite main$" "$log" \
       || ! grep -q "download qemu-user/$suite" "$log"; then
      echo "$codename: want $package and qemu-user from $suite; got:"
      echo "$output"
      cat "$log"
      failures=$((failures + 1))
    fi
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$release_cases")
  [ "$failures" -eq 0 ]
}

@test "install-deps: any other system is refused by name before anything is installed" {
  install_deps_on bullseye "Debian GNU/Linux 11 (bullseye)"
  [ "$status" -eq 1 ]
  [ "$output" = "install-deps: Debian GNU/Linux 11 (bullseye) is not supported: Kolvar builds on Debian 12 (bookworm) and Debian 13 (trixie) only" ]
  [ ! -e "$log" ]
}
