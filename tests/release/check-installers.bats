#!/usr/bin/env bats
# Tests release/check-installers.py: the release's manifests against broken inputs.
# Usage: bats tests/release   (make test-release, after make dist)
#
# Each case copies dist/ into its scratch folder, breaks one manifest as a
# wrong generator would, and runs the checker on the copy, which must fail
# saying why.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/../shell/helper.bash"

setup() {
  version="$(cat "$kolvar_checkout/build/win/version.txt" 2>/dev/null)" || version=""
  if [ -z "$version" ] || [ ! -f "$kolvar_checkout/dist/kolvar.json" ]; then
    # Under CI the release is built before these run: missing, it is a failure.
    missing "no release in dist/ to check: run make dist first"
  fi
  copy="$BATS_TEST_TMPDIR/dist"
  cp -r "$kolvar_checkout/dist" "$copy"
}

@test "a Scoop manifest that installs the program without its licence and notices fails" {
  # The program's folder alone, as Scoop's extract_dir would take it.
  python3 - "$copy/kolvar.json" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
for name, arch in (("64bit", "x64"), ("32bit", "x86")):
    manifest["architecture"][name]["extract_dir"] = arch
    manifest["architecture"][name]["bin"] = [["Kolvar.exe", "Kolvar"]]
open(sys.argv[1], "w").write(json.dumps(manifest))
PY
  run "$kolvar_checkout/release/check-installers.py" "$copy"
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  Scoop 64bit: installs LICENSE, README.txt, THIRD-PARTY-NOTICES.txt with the program: it installs ['Kolvar.exe'"* ]]
  [[ "$output" == *"FAIL  Scoop 32bit: its shim, Kolvar, starts x86\\Kolvar.exe"* ]]
}
