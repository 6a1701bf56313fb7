#!/usr/bin/env bats
# Tests release/check-msi.sh: a release whose x86 MSI is not the x86 one must fail it.
# Usage: bats tests/release   (make test-release, after make dist)
#
# The case copies dist/'s MSIs into its scratch folder with the x64 MSI in
# the x86 one's place, as a generator that mixed up the architectures
# would leave them, and runs the checker on the copy under Wine.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/../shell/helper.bash"
# shellcheck source=tools/wine/env.sh
source "$kolvar_checkout/tools/wine/env.sh"

@test "check-msi fails a release whose x86 MSI installs the x64 program" {
  local version
  version="$(cat "$kolvar_checkout/build/win/version.txt" 2>/dev/null)" || version=""
  [ -n "$version" ] && [ -f "$kolvar_checkout/dist/Kolvar-$version-x64.msi" ] \
    || missing "no release in dist/ to check: run make dist first"
  [ -x "$wine_loader" ] || missing "$wine_loader is not installed: run make deps"
  mkdir "$BATS_TEST_TMPDIR/release"
  cp "$kolvar_checkout/dist/Kolvar-$version-x64.msi" "$BATS_TEST_TMPDIR/release/Kolvar-$version-x64.msi"
  cp "$kolvar_checkout/dist/Kolvar-$version-x64.msi" "$BATS_TEST_TMPDIR/release/Kolvar-$version-x86.msi"
  run "$kolvar_checkout/release/check-msi.sh" "$BATS_TEST_TMPDIR/release"
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL"*"Program Files (x86)"* ]] || [[ "$output" == *"FAIL"*"x64 one is gone"* ]]
  [[ "$output" == *"checks failed"* ]]
}
