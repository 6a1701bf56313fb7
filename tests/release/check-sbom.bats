#!/usr/bin/env bats
# Tests release/check-sbom.py: the release's bills and notices against broken inputs.
# Usage: bats tests/release   (make test-release, after make dist)
#
# Each case copies dist/ and the x86 link map into its scratch folder, puts
# one fault in (a member linked that the notices leave out, a component the
# notices name that nothing links, a hash or field gone wrong) and runs the
# checker on the copy, which must fail saying why.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/../shell/helper.bash"

setup() {
  version="$(cat "$kolvar_checkout/build/win/version.txt" 2>/dev/null)" || version=""
  zip="$kolvar_checkout/dist/Kolvar-$version.zip"
  if [ -z "$version" ] || [ ! -f "$zip" ] || [ ! -f "$kolvar_checkout/dist/Kolvar-$version-x86.cdx.json" ]; then
    # Under CI the release is built before these run: missing, it is a failure.
    missing "no release in dist/ to check: run make dist first"
  fi
  copy="$BATS_TEST_TMPDIR/dist"
  cp -r "$kolvar_checkout/dist" "$copy"
  map="$BATS_TEST_TMPDIR/Kolvar.exe.map"
  cp "$kolvar_checkout/build/win/Kolvar.exe.map" "$map"
}

check() {
  run "$kolvar_checkout/release/check-sbom.py" --dist "$copy" --map "x86=$map"
}

# link_also ARCHIVE MEMBER: the map shows one more member linked from ARCHIVE.
link_also() {
  sed -i "0,/^Discarded input sections/s||$1($2)\n                              main.cpp.obj (symbol)\n\n&|" "$map"
}

# edit_json FILE PYTHON: runs PYTHON on the bill in FILE as `d`, and writes it back.
edit_json() {
  python3 -c "import json, sys; d = json.load(open(sys.argv[1])); $2; open(sys.argv[1], 'w').write(json.dumps(d))" "$1"
}

@test "the release as make dist left it passes" {
  check
  [ "$status" -eq 0 ]
  [[ "$output" == *"sbom: "*" passed, 0 failed"* ]]
}

@test "a linked member of a component the notices do not name fails" {
  [ -f /usr/i686-w64-mingw32/lib/libwinpthread.a ] || skip "no 32-bit winpthreads installed to link"
  link_also /usr/i686-w64-mingw32/lib/libwinpthread.a libwinpthread_la-thread.o
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  THIRD-PARTY-NOTICES.txt names exactly the components the link maps show: only in the notices: []; linked but not in the notices: ['MinGW-w64 winpthreads']"* ]]
  [[ "$output" == *"FAIL  Kolvar-$version-x86.cdx.json: its components are those the link map shows"* ]]
}

@test "a linked member that fits no component fails" {
  [ -f /usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a ] || skip "no host libgcc.a (GCC 12) to link"
  link_also /usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a _muldi3.o
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  every linked member belongs to a known component: /usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a (from libgcc-12-dev) fits no component"* ]]
}

@test "a linked member under a licence of its own changes what the notices must say" {
  link_also /usr/i686-w64-mingw32/lib/libmingwex.a lib32_libmingwex_a-strtodg.o
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  THIRD-PARTY-NOTICES.txt is what the link maps and Debian's copyright files give"* ]]
  run python3 -c "import sys; sys.path.insert(0, '$kolvar_checkout/release'); import linked
print(linked.program_components({'x86': '$map'})['x86'][0].expression)"
  [ "$output" = "LicenseRef-Lucent-gdtoa AND ZPL-2.1 AND LicenseRef-MinGW-w64-public-domain" ]
}

@test "notices that name a component neither program links fail" {
  python3 - "$copy/Kolvar-$version.zip" <<'PY'
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as archive:
    entries = [(info, archive.read(info)) for info in archive.infolist()]
with zipfile.ZipFile(path, "w") as archive:
    for info, data in entries:
        if info.filename == "THIRD-PARTY-NOTICES.txt":
            data += b"\nComponent: MinGW-w64 winpthreads\n"
        archive.writestr(info, data)
PY
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  THIRD-PARTY-NOTICES.txt names exactly the components the bills list: only in the notices: ['MinGW-w64 winpthreads']"* ]]
  [[ "$output" == *"FAIL  Kolvar-$version-x86.cdx.json: the hash of Kolvar-$version.zip is Kolvar-$version.zip's"* ]]
}

@test "a bill whose hash, serial number or schema is wrong fails" {
  bill="$copy/Kolvar-$version-x64.cdx.json"
  edit_json "$bill" "d['components'][-1]['hashes'][0]['content'] = '0' * 64"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  Kolvar-$version-x64.cdx.json: the hash of Kolvar-$version.zip is Kolvar-$version.zip's"* ]]

  cp "$kolvar_checkout/dist/Kolvar-$version-x64.cdx.json" "$bill"
  edit_json "$bill" "d['serialNumber'] = 'urn:uuid:00000000-0000-5000-8000-000000000000'"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  Kolvar-$version-x64.cdx.json: one serial number, the one version 1's content gives"* ]]

  cp "$kolvar_checkout/dist/Kolvar-$version-x64.cdx.json" "$bill"
  edit_json "$bill" "d['components'][0]['hashes'] = [{'alg': 'SHA256', 'content': 'x'}]"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  Kolvar-$version-x64.cdx.json (dist/) passes the CycloneDX 1.6 schema, strictly"* ]]
}
