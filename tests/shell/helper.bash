# shellcheck shell=bash
# shellcheck disable=SC2034 # its variables are for the tests that source it
# The shell tests' helper: the checkout's root, and commands stubbed in a scratch folder.
# Usage: source "$BATS_TEST_DIRNAME/helper.bash", then stub_setup in setup()
#
# A stub is a fake executable first on PATH, or at a path a variable names.

kolvar_checkout="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"

# Under CI: tools/common.sh's rule, the one every script and check follows
# (GitHub Actions sets CI=true, and so does .ci/run).
under_ci() { (source "$kolvar_checkout/tools/common.sh" && under_ci); }

# missing REASON: skips the test, saying why; under CI, which has what these
# tests need, it fails the test instead.
missing() {
  if under_ci; then
    echo "missing under CI: $1" >&2
    return 1
  fi
  skip "$1"
}

# Only inside a test: bats also reads the file once without a scratch folder.
stub_setup() {
  [ -d "${BATS_TEST_TMPDIR:-}" ] || { echo "stub_setup: no test scratch folder" >&2; return 1; }
  stub_bin="$BATS_TEST_TMPDIR/bin"
  mkdir -p "$stub_bin"
  PATH="$stub_bin:$PATH"
}

# stub NAME BODY: a command NAME (or, given a path, that file) that runs the
# shell code BODY; each call replaces the last.
stub() {
  local file="$1"
  [[ "$file" == */* ]] || file="$stub_bin/$1"
  [[ "$file" == "$BATS_TEST_TMPDIR"/* ]] || { echo "stub: $file is outside the test's scratch folder" >&2; return 1; }
  mkdir -p "$(dirname "$file")"
  printf '#!/bin/sh\n%s\n' "$2" >"$file"
  chmod +x "$file"
}

# checkout_copy FILE...: a git repository of its own in the test's scratch
# folder, $checkout, holding those files of the checkout, committed, so
# that a script copied there checks that repository and not this one.
checkout_copy() {
  [ -d "${BATS_TEST_TMPDIR:-}" ] || { echo "checkout_copy: no test scratch folder" >&2; return 1; }
  checkout="$BATS_TEST_TMPDIR/checkout"
  local file
  for file; do
    mkdir -p "$checkout/$(dirname "$file")"
    cp -p "$kolvar_checkout/$file" "$checkout/$file"
  done
  git -C "$checkout" init --quiet
  git -C "$checkout" add --all
  git -C "$checkout" -c user.name=test -c user.email=test@example.invalid commit --quiet -m fixture
}

# checkout_add PATH TEXT: a file in $checkout, with TEXT as printf's %b
# reads it (\n ends a line), tracked by git.
checkout_add() {
  mkdir -p "$checkout/$(dirname "$1")"
  printf '%b' "$2" >"$checkout/$1"
  git -C "$checkout" add "$1"
}
