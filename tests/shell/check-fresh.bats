#!/usr/bin/env bats
# Tests tools/check-fresh.sh's verdict: a command that fails on a new machine fails the check.
# Usage: bats tests/shell/check-fresh.bats   (make test-scripts runs every file here)
#
# The script runs from a repository of its own, as root of a private user
# and mount namespace in which /etc/os-release and /etc/apt are the test's
# own. debootstrap is a stub that makes an empty root, and unshare, which
# would start the new machine, is a stub that writes the two commands'
# results as the new machine would, or none, as a machine that died.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  unshare --map-root-user --mount true 2>/dev/null || missing "no unprivileged user namespaces here"
  real_unshare="$(command -v unshare)"
  stub_setup
  checkout_copy tools/check-fresh.sh tools/common.sh
  # shellcheck disable=SC2016 # the stub's own arguments
  stub debootstrap 'mkdir -p "$4/etc/apt/sources.list.d" "$4/root"'
  # The last argument is the new root; each result is "exit-code seconds".
  # shellcheck disable=SC2016 # the stub's own arguments
  stub unshare 'for tree; do :; done
    for command in demo test; do
      eval "result=\${fresh_$command:-}"
      [ -n "$result" ] || continue
      echo "$result" >"$tree/root/check-fresh/$command.result"
      echo "the last line of make $command" >"$tree/root/check-fresh/$command.log"
    done'
  etc="$BATS_TEST_TMPDIR/etc"
  mkdir -p "$etc/apt/sources.list.d"
  printf 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nVERSION_CODENAME=bookworm\n' >"$etc/os-release"
  printf 'deb http://deb.example/debian bookworm main\n' >"$etc/apt/sources.list"
  export KOLVAR_FRESH_CACHE="$BATS_TEST_TMPDIR/cache"
}

# Runs check-fresh.sh for one release, the new machine's results given
# as fresh_demo and fresh_test.
check_fresh() {  # release
  # shellcheck disable=SC2016 # the inner shell's arguments
  run "$real_unshare" --map-root-user --mount -- bash -c '
    mount --bind "$1/os-release" /etc/os-release && mount --bind "$1/apt" /etc/apt && exec "$2" "$3"' \
    _ "$etc" "$checkout/tools/check-fresh.sh" "$1"
}

# One row per new machine: the results of make demo and make test (empty:
# none written), the exit code, and a line the output must hold.
verdict_cases='
both pass         | 0 65 | 0 125   | 0 | check-fresh: make demo test passed on a new machine of each: Debian 12 (bookworm)
make test fails   | 0 65 | 2 125   | 1 | check-fresh: a command failed on a new machine (logs: build/check-fresh/)
make demo fails   | 2 65 | 0 125   | 1 | == Debian 12 (bookworm): make demo: exit code 2 after 1 min 5 s; its last lines:
no results at all |      |         | 1 | == Debian 12 (bookworm): make test: exit code none after 0 min 0 s; its last lines:
'

@test "check-fresh: passes only when both commands pass on the new machine" {
  local name demo test code want failures=0
  while IFS='|' read -r name demo test code want; do
    [ -n "$name" ] || continue
    fresh_demo="$demo" fresh_test="$test" check_fresh bookworm
    if [ "$status" -ne "$code" ] || [[ "$output" != *"$want"* ]]; then
      echo "$name: exit code $status, want $code and '$want'; got:"
      echo "$output"
      failures=$((failures + 1))
    fi
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$verdict_cases")
  [ "$failures" -eq 0 ]
}
