#!/usr/bin/env bats
# Tests the demos' verdicts: a file that stays, a package whose programs do not match their sums.
# Usage: bats tests/shell/demo.bats   (make test-scripts runs every file here)

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  # shellcheck source=tools/wine/env.sh
  source "$kolvar_checkout/tools/wine/env.sh"
}

@test "demo: a program that leaves the read-only file fails, saying so" {
  [ -x "$wine_loader" ] || missing "$wine_loader is not installed: run make deps"
  # Wine's own hostname.exe ends at once and removes nothing.
  run "$kolvar_checkout/tools/demo.sh" hostname.exe
  [ "$status" -eq 1 ]
  [[ "$output" == *"the read-only file is still there"* ]]
  [[ "$output" != *"The read-only file is gone"* ]]
}

@test "dist-demo: a package whose program does not match SHA256SUMS fails before anything runs" {
  mkdir -p "$BATS_TEST_TMPDIR/package/x86" "$BATS_TEST_TMPDIR/package/x64"
  cd "$BATS_TEST_TMPDIR/package"
  printf 'MZ x86' >x86/Kolvar.exe
  printf 'MZ x64' >x64/Kolvar.exe
  sha256sum x86/Kolvar.exe x64/Kolvar.exe >SHA256SUMS
  printf 'MZ x86, changed' >x86/Kolvar.exe
  python3 -m zipfile -c "$BATS_TEST_TMPDIR/package.zip" x86 x64 SHA256SUMS
  run "$kolvar_checkout/release/dist-demo.sh" "$BATS_TEST_TMPDIR/package.zip"
  [ "$status" -eq 1 ]
  [[ "$output" == *"x86/Kolvar.exe: FAILED"* ]]
  [[ "$output" == *"the unpacked programs do not match SHA256SUMS"* ]]
  [[ "$output" != *"== Running"* ]]
}
