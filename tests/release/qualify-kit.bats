#!/usr/bin/env bats
# Tests release/qualify-kit.sh: a kit whose SHA256SUMS does not match its program must fail it.
# Usage: bats tests/release   (make test-release, after make dist)
#
# The case repacks dist/'s zip with one hash changed, as a kit damaged on
# its way to the machine would arrive, and qualifies it under Wine.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/../shell/helper.bash"
# shellcheck source=tools/wine/env.sh
source "$kolvar_checkout/tools/wine/env.sh"

@test "qualify-kit fails a kit whose SHA256SUMS does not match its x64 program" {
  local version kit
  version="$(cat "$kolvar_checkout/build/win/version.txt" 2>/dev/null)" || version=""
  [ -n "$version" ] && [ -f "$kolvar_checkout/dist/Kolvar-$version.zip" ] \
    || missing "no release in dist/ to check: run make dist first"
  [ -x "$wine_loader" ] || missing "$wine_loader is not installed: run make deps"
  kit="$BATS_TEST_TMPDIR/kit"
  python3 -m zipfile -e "$kolvar_checkout/dist/Kolvar-$version.zip" "$kit"
  # The first digit of x64/Kolvar.exe's hash, changed.
  sed -i -E '/  x64\/Kolvar\.exe$/ s/^0/1/; t; /  x64\/Kolvar\.exe$/ s/^./0/' "$kit/SHA256SUMS"
  (cd "$kit" && python3 -m zipfile -c "$BATS_TEST_TMPDIR/damaged.zip" ./*)
  run "$kolvar_checkout/release/qualify-kit.sh" "$BATS_TEST_TMPDIR/damaged.zip" "$BATS_TEST_TMPDIR/reports"
  [ "$status" -eq 1 ]
  [[ "$output" == *"x64: FAILED, exit code 1"*"IQ-02  failed"* ]]
  [[ "$output" == *"the kit did not qualify here"* ]]
}
