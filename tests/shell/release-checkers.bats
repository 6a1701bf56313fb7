#!/usr/bin/env bats
# Tests the release checkers: each fed a small release broken one way must fail, and say what.
# Usage: bats tests/shell/release-checkers.bats   (make test-scripts runs every file here)
#
# tests/shell/release_checkers.py makes the fixture release once, with the
# real generators (msitools' wixl, as make dist), and runs each case; a
# checker that passed a broken input, or found a failure it did not count,
# fails its test here. The upgrade code and the download address are held
# to literals, not to the generators' tables.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

fixture="$BATS_TEST_DIRNAME/release_checkers.py"

# Under CI a missing prerequisite that CI has fails; elsewhere it skips, saying so.
needs() {  # what-it-is command...
  local what="$1" command
  shift
  for command in "$@"; do
    command -v "$command" >/dev/null && continue
    if under_ci; then
      echo "$command ($what) is missing, and CI has it" >&2
      return 1
    fi
    skip "$command is not installed ($what: make deps)"
  done
}

setup_file() {
  export RELEASE_FIXTURES="$BATS_FILE_TMPDIR/fixtures"
  if command -v wixl >/dev/null && command -v faketime >/dev/null; then
    python3 "$fixture" "$RELEASE_FIXTURES" release
  fi
}

# case NAME: runs the case; its output in $output, its counts in $counts.
case_run() {
  needs "msitools, faketime" wixl faketime msiinfo msiextract
  [ -d "$RELEASE_FIXTURES/release" ] || { echo "the fixture release was not made" >&2; return 1; }
  run python3 "$fixture" "$RELEASE_FIXTURES" "$1"
  echo "$output"
  [ "$status" -eq 0 ]
  counts="$(tail -n 1 <<<"$output")"
}

@test "the fixture release passes every check of check-installers (the cases below break it)" {
  case_run whole
  [[ "$counts" == "passed "*" failed 0 skipped "[01] ]]
}

@test "the MSIs keep the upgrade code they have had since the first release" {
  case_run whole
  local code
  for arch in x64 x86; do
    code="$(msiinfo export "$RELEASE_FIXTURES/release/Kolvar-1.0.0.0-$arch.msi" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p')"
    [ "$code" = "{6F3D2A41-8C5E-4B7A-9D21-0E4C7B5A9F13}" ]
  done
}

@test "check-installers fails an MSI made by a wrong generator: upgrade code and range, version, folder, event source, message" {
  local rows=(
    "upgrade-code|FAIL  per machine, the version, the upgrade code"
    "upgrade-code|FAIL  replaces every older and same version"
    "upgrade-range-fourth|FAIL  replaces every older and same version"
    "fourth-field|FAIL  the version's fourth field, which Windows Installer ignores, is 0"
    "install-folder|FAIL  installs into ProgramFiles64Folder\\Kolvar"
    "event-source|FAIL  registers the event-log source"
    "upgrade-range|FAIL  replaces every older and same version"
    "downgrade-message|FAIL  refuses to install over a newer version, saying so"
  ) row name line
  for row in "${rows[@]}"; do
    IFS='|' read -r name line <<<"$row"
    case_run "$name"
    grep -qF -- "$line" <<<"$output" || { echo "no '$line' for $name" >&2; return 1; }
    [[ "$counts" != *" failed 0 "* ]]
  done
}

@test "the default download address is the one docs/variables.md gives, with its v" {
  local documented
  documented="https://github.com/kolvar/kolvar/releases/download/v{version}"
  grep -qF "| \`KOLVAR_DOWNLOAD_URL\` |" "$kolvar_checkout/docs/variables.md"
  grep -F "| \`KOLVAR_DOWNLOAD_URL\` |" "$kolvar_checkout/docs/variables.md" | grep -qF "(default \`$documented\`)"
  run env -u KOLVAR_DOWNLOAD_URL python3 -c "import sys; sys.path.insert(0, '$kolvar_checkout/release'); import manifests; print(manifests.download_url('1.0.0.0'))"
  [ "$output" = "https://github.com/kolvar/kolvar/releases/download/v1.0.0.0" ]
}

@test "check-installers fails manifests whose download address lost its v" {
  case_run download-url
  grep -q "^FAIL  every address lies under https://github.com/kolvar/kolvar/releases/download/v1.0.0.0/" <<<"$output"
}

@test "check-installers fails a manifest its schema refuses (the schemas beside the checkout)" {
  if [ ! -d "$kolvar_checkout/../shared/schemas" ] && ! under_ci; then
    skip "no ../shared/schemas beside the checkout (a clone of its own)"
  fi
  case_run schema
  grep -q "^FAIL  Kolvar.Kolvar.yaml passes manifest.version.1.10.0.json" <<<"$output"
}

@test "check-installers without its schemas: a failure under CI, else one skip that says why" {
  CI="" case_run schema-folder
  [ "$counts" = "passed 0 failed 0 skipped 1" ]
  grep -q "^skip  the manifests against their schemas: .*no-schemas-here" <<<"$output"
  local ci expected
  for ci in true 1 yes false; do
    expected="passed 0 failed 1 skipped 0"
    [ "$ci" != false ] || expected="passed 0 failed 0 skipped 1"
    run env CI="$ci" python3 "$fixture" "$RELEASE_FIXTURES" schema-folder
    echo "CI=$ci: $output"
    [ "$(tail -n 1 <<<"$output")" = "$expected" ]
  done
}

@test "check-installers fails a SHA256SUMS that a file no longer matches, or that leaves one out" {
  case_run sums
  grep -q "^FAIL  SHA256SUMS gives each file's SHA-256: wrong for \['Kolvar-1.0.0.0-x86.msi'\]" <<<"$output"
  case_run sums-unlisted
  grep -q "^FAIL  SHA256SUMS lists every file of the release" <<<"$output"
  # SHA256SUMS.p7s unlisted: a failure in the unsigned release, not in the signed one.
  case_run sums-signature
  [ "$(grep -c "^FAIL  SHA256SUMS lists every file of the release" <<<"$output")" -eq 1 ]
  [ "$counts" = "passed 5 failed 1 skipped 0" ]
}

@test "check-package fails a zip whose SHA256SUMS is wrong for one program" {
  run python3 "$fixture" "$BATS_TEST_TMPDIR" package-sums
  echo "$output"
  grep -q "^FAIL  SHA256SUMS matches x64/Kolvar.exe" <<<"$output"
  grep -q "^ok    SHA256SUMS matches x86/Kolvar.exe" <<<"$output"
  [[ "$(tail -n 1 <<<"$output")" == *" failed 2 "* ]]  # and sha256sum -c
}

@test "check-package fails a BUILDINFO that gives zlib without its Debian package" {
  run python3 "$fixture" "$BATS_TEST_TMPDIR" package-zlib
  echo "$output"
  [ "$output" = "FAIL  BUILDINFO names zlib's Debian package, zlib1g: its line is 'zlib: 1.2.13 (not from a Debian package)'; Debian-Packages names ['cmake']
ok    BUILDINFO names zlib's Debian package, zlib1g
passed 1 failed 1 skipped 0" ]
}

@test "check-package exits 1 where the zip is missing" {
  mkdir -p "$BATS_TEST_TMPDIR/checkout/build/win"
  echo 1.0.0.0 >"$BATS_TEST_TMPDIR/checkout/build/win/version.txt"
  run python3 "$kolvar_checkout/release/check-package.py" "$BATS_TEST_TMPDIR/checkout"
  echo "$output"
  [ "$status" -eq 1 ]
  grep -q "^FAIL  dist/Kolvar-1.0.0.0.zip is there" <<<"$output"
}

@test "findings counts what it prints: each pass, failure and skip" {
  run python3 "$fixture" "$BATS_TEST_TMPDIR" findings
  echo "$output"
  [ "$output" = "ok    a check that passes
FAIL  a check that fails: as it should here
skip  a check that cannot run: as it should here
passed 1 failed 1 skipped 1" ]
}

@test "dist-twice --compare: the same folders pass; a changed byte or a file in one only fails" {
  local a="$BATS_TEST_TMPDIR/a" b="$BATS_TEST_TMPDIR/b"
  mkdir -p "$a/signed" "$b"
  printf 'zip bytes' >"$a/Kolvar.zip"
  printf 'zip bytes' >"$b/Kolvar.zip"
  echo "only in one, but a folder of its own: left out" >"$a/signed/Kolvar-signed.zip"
  run "$kolvar_checkout/release/dist-twice.sh" --compare "$a" "$b"
  echo "$output"
  [ "$status" -eq 0 ]
  printf 'zip bytez' >"$b/Kolvar.zip"
  run "$kolvar_checkout/release/dist-twice.sh" --compare "$a" "$b"
  echo "$output"
  [ "$status" -eq 1 ]
  grep -q "^DIFFERS  Kolvar.zip: 1 bytes" <<<"$output"
  printf 'zip bytes' >"$b/Kolvar.zip"
  echo "new" >"$b/SHA256SUMS"
  run "$kolvar_checkout/release/dist-twice.sh" --compare "$a" "$b"
  [ "$status" -eq 1 ]
  grep -q "^DIFFERS  SHA256SUMS: only in one" <<<"$output"
}
