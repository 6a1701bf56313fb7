#!/usr/bin/env bats
# Tests release/check-signing.sh: each check that must fail on a broken release does, and one failure fails the run.
# Usage: bats tests/release   (make test-release, after make dist)
#
# check-signing signs dist/ with its throwaway keys, then runs a --break
# script in its work folder that breaks what its negative checks guard: the
# foreign CA is the signer's own, a signed manifest names the unsigned zip,
# the first signing's copy is the second one named again, BUILDINFO states
# another signer; and a dd that writes nothing leaves each "changed byte"
# unchanged. Each check guarding one of those must then say FAIL. A run with
# one check broken must end with exit 1 and never say that every check passed.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/../shell/helper.bash"

setup() {
  local version
  version="$(cat "$kolvar_checkout/build/win/version.txt" 2>/dev/null)" || version=""
  if [ -z "$version" ] || [ ! -f "$kolvar_checkout/dist/Kolvar-$version.zip" ]; then
    missing "no release in dist/ to check: run make dist first"
  fi
  command -v osslsigncode >/dev/null || missing "osslsigncode is not installed: run make deps"
  stub_setup
}

# signing_broken BREAK: check-signing with BREAK (shell code) as its --break script.
signing_broken() {
  # shellcheck disable=SC2016 # the script's own $1, the version check-signing gives it
  printf 'set -e\nversion="$1"\n%s\n' "$1" >"$BATS_TEST_TMPDIR/break.sh"
  run "$kolvar_checkout/release/check-signing.sh" --break "$BATS_TEST_TMPDIR/break.sh"
  echo "$output"
}

@test "check-signing fails each check whose fault is put in: changed bytes, a foreign CA, unsigned names, a file named twice, another signer" {
  stub dd 'cat >/dev/null'
  signing_broken "cp ca.pem foreign-ca.pem
sed -i \"s/Kolvar-\$version-signed\\.zip/Kolvar-\$version.zip/\" first/kolvar.json
rm -rf first-work && ln -s '$kolvar_checkout/build/sign' first-work
sed -i 's/^Signer-SHA1: ./Signer-SHA1: X/' signed/BUILDINFO"
  [ "$status" -eq 1 ]
  [[ "$output" != *"every check passed"* ]]
  # Each line and how many times it fails: per program (Kolvar and
  # KolvarCheck of each architecture), per MSI, or once.
  local rows=(
    "4|does not verify against another CA"
    "1|it does not verify against another CA"
    "4|fails verification with the link time in the file header"
    "4|fails verification with the first byte of code"
    "4|fails verification with the last byte before the signature"
    "2|the program it installs fails verification with its first byte of code changed"
    "2|fails verification with the package code"
    "2|fails verification with the publisher"
    "1|it fails with one changed byte in SHA256SUMS"
    "1|a file changed after signing (the signed zip) fails sha256sum -c"
    "1|its manifests name no unsigned file"
    "4|signed twice, it is the same bytes before the timestamp"
    "1|BUILDINFO is the unsigned zip's, then the signing tool, its time, the signer and how to attach"
  ) row count line found wrong=0
  for row in "${rows[@]}"; do
    IFS='|' read -r count line <<<"$row"
    found="$(grep -cF -- "FAIL  $line" <<<"$output")" || true
    [ "$found" -eq "$count" ] || { echo "'FAIL  $line': $found times, not $count" >&2; wrong=1; }
  done
  [ "$wrong" -eq 0 ]
}

@test "check-signing with one check failing exits 1 and never says every check passed" {
  signing_broken "rm first-work/x86/untimestamped.exe"
  [ "$status" -eq 1 ]
  [ "$(grep -c '^FAIL ' <<<"$output")" -eq 1 ]
  grep -q '^FAIL  signed twice, it is the same bytes before the timestamp' <<<"$output"
  grep -q 'check-signing: 1 checks failed' <<<"$output"
  [[ "$output" != *"passed"* ]]
}
