# shellcheck shell=bash
# shellcheck disable=SC2034 # its variables are for the tests that source it
# The shell tests' helper: the checkout's root, and commands stubbed in a scratch folder.
# Usage: source "$BATS_TEST_DIRNAME/helper.bash", then stub_setup in setup()
#
# A stub is a fake executable first on PATH, or at a path a variable names.

kolvar_checkout="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"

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
