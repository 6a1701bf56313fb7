#!/usr/bin/env bats
# Tests release/check-sbom.py: the release's bills and notices against broken inputs.
# Usage: bats tests/release   (make test-release, after make dist)
#
# Each case copies dist/ and the x86 link maps (Kolvar.exe's and
# KolvarCheck.exe's) into its scratch folder, puts one fault in (a member
# linked that the notices leave out, a component the notices name that
# nothing links, a hash or field gone wrong) and runs the checker on the
# copy, which must fail saying why.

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
  check_map="$BATS_TEST_TMPDIR/KolvarCheck.exe.map"
  cp "$kolvar_checkout/build/win/KolvarCheck.exe.map" "$check_map"
}

check() {
  run "$kolvar_checkout/release/check-sbom.py" --dist "$copy" --map "x86=$map" --check-map "x86=$check_map"
}

# link_also ARCHIVE MEMBER [MAP]: the map (Kolvar.exe's unless MAP) shows one
# more member linked from ARCHIVE.
link_also() {
  sed -i "0,/^Discarded input sections/s||$1($2)\n                              main.cpp.obj (symbol)\n\n&|" "${3:-$map}"
}

# edit_json FILE PYTHON: runs PYTHON on the bill in FILE as `d`, and writes it back.
edit_json() {
  python3 -c "import json, sys; d = json.load(open(sys.argv[1])); $2; open(sys.argv[1], 'w').write(json.dumps(d))" "$1"
}

# edit_bill NAME PYTHON: runs PYTHON on both versions of the bill NAME, the
# copy's and its zip's, as a wrong generator would have written them.
edit_bill() {
  edit_json "$copy/$1" "$2"
  python3 - "$copy/Kolvar-$version.zip" "$1" "$2" <<'PY'
import json, sys, zipfile
path, name, code = sys.argv[1:]
with zipfile.ZipFile(path) as archive:
    entries = [(info, archive.read(info)) for info in archive.infolist()]
with zipfile.ZipFile(path, "w") as archive:
    for info, data in entries:
        if info.filename == name:
            d = json.loads(data)
            exec(code)
            data = json.dumps(d).encode()
        archive.writestr(info, data)
PY
}

# serial NAME: the serial number of the release's bill NAME.
serial() {
  python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['serialNumber'])" "$kolvar_checkout/dist/$1"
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
  [[ "$output" == *"FAIL  Kolvar-$version-x86.cdx.json: its components are those the link maps show"* ]]
}

@test "a component only KolvarCheck.exe links, that the notices and bills leave out, fails" {
  [ -f /usr/i686-w64-mingw32/lib/libwinpthread.a ] || skip "no 32-bit winpthreads installed to link"
  link_also /usr/i686-w64-mingw32/lib/libwinpthread.a libwinpthread_la-thread.o "$check_map"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  THIRD-PARTY-NOTICES.txt names exactly the components the link maps show: only in the notices: []; linked but not in the notices: ['MinGW-w64 winpthreads']"* ]]
  [[ "$output" == *"FAIL  Kolvar-$version-x86.cdx.json: KolvarCheck.exe depends on each component its link map shows"* ]]
  [[ "$output" == *"ok    Kolvar-$version-x86.cdx.json: Kolvar.exe depends on each component its link map shows"* ]]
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
  [[ "$output" == *"FAIL  Kolvar-$version-x64.cdx.json: one serial number in both versions, a UUIDv5 (derived, not random)"* ]]

  cp "$kolvar_checkout/dist/Kolvar-$version-x64.cdx.json" "$bill"
  edit_json "$bill" "d['components'][0]['hashes'] = [{'alg': 'SHA256', 'content': 'x'}]"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  Kolvar-$version-x64.cdx.json (dist/) passes the CycloneDX 1.6 schema, strictly"* ]]
}

@test "a bill that says what its files, the map or the notices do not fails" {
  x86="Kolvar-$version-x86.cdx.json"
  x64="Kolvar-$version-x64.cdx.json"
  libraries="[c for c in d['components'] if c['type'] == 'library']"
  # bill | a wrong generator's edit, to both versions | what the checker must say
  while IFS='|' read -r bill edit says; do
    rm -rf "$copy"
    cp -r "$kolvar_checkout/dist" "$copy"
    edit_bill "$bill" "$edit"
    check
    [ "$status" -eq 1 ] || { echo "passed: $edit"; return 1; }
    [[ "$output" == *"FAIL  $says"* ]] || { echo "not said for $edit: $says"; echo "$output" | grep FAIL; return 1; }
  done <<EOF
$x86|[c.update(licenses=[{'expression': 'MIT'}]) for c in $libraries]|$x86: MinGW-w64 runtime's licence is the notices'
$x64|${libraries}[-1].update(licenses=[{'expression': 'GPL-3.0-or-later WITH GCC-exception-3.1'}])|$x64: GNU C++ library (libstdc++)'s licence is the notices'
$x64|d.update(serialNumber='$(serial "$x86")')|each of $x64, $x86 has a serial number of its own
$x86|d['formulation'][0]['components'].append({'type': 'application', 'name': 'x86_64-w64-mingw32-ld', 'version': '1'})|$x86: the zip's names the tools of the x86 programs only (kolvar-x86)
$x64|d['formulation'][1]['components'].append({'type': 'application', 'name': 'wixl', 'version': '1'})|$x64: the zip's names the tools of the x64 programs only (kolvarcheck-x64)
$x86|d['dependencies'] = [e for e in d['dependencies'] if e['ref'] != 'component:libstdc++'] + [{'ref': 'component:libstdc++', 'dependsOn': []}]|$x86: GNU C++ library (libstdc++) depends on GCC runtime library (libgcc), MinGW-w64 runtime
$x86|d['dependencies'].append({'ref': 'component:mingw-w64-winpthreads', 'dependsOn': []})|$x86: each library depends on what the link map shows it pulling in, and no library says it depends on nothing
$x64|${libraries}[0].pop('supplier')|$x64: every component has a supplier, a version and an identifier
$x64|d['metadata'].pop('authors')|$x64: every component has a supplier, a version and an identifier; the bill its author and time
$x86|d['metadata']['component'].pop('purl')|$x86: Kolvar.exe's package URL is pkg:generic/kolvar@$version?arch=x86
$x64|d['components'] = [c for c in d['components'] if c.get('name') != 'KolvarCheck']|$x64: it names KolvarCheck.exe, its hash that of x64/KolvarCheck.exe in the zip
$x86|[c['hashes'][0].update(content='0' * 64) for c in d['components'] if c.get('name') == 'KolvarCheck']|$x86: it names KolvarCheck.exe, its hash that of x86/KolvarCheck.exe in the zip
$x64|[c.update(purl=c['purl'].replace('kolvarcheck', 'kolvar')) for c in d['components'] if c.get('name') == 'KolvarCheck']|$x64: KolvarCheck.exe's package URL is pkg:generic/kolvarcheck@$version?arch=x64
$x86|d['dependencies'] = [e for e in d['dependencies'] if e['ref'] != 'kolvarcheck-x86']|$x86: KolvarCheck.exe depends on each component its link map shows
EOF
}

@test "the zip and MSI in a bill hold the programs, not depend on them" {
  bill="Kolvar-$version-x64.cdx.json"
  holds="$bill: the zip holds both programs and the MSI Kolvar.exe (nested), and they depend on nothing"
  edit_json "$copy/$bill" "d['dependencies'].append({'ref': 'file:Kolvar-$version.zip', 'dependsOn': ['kolvar-x64']})"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  $holds"* ]]

  cp "$kolvar_checkout/dist/$bill" "$copy/$bill"
  edit_json "$copy/$bill" "[c.pop('components') for c in d['components'] if c['type'] == 'file']"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  $holds: holding them: []"* ]]

  # The MSIs do not install KolvarCheck.exe; a bill that says one does is wrong.
  cp "$kolvar_checkout/dist/$bill" "$copy/$bill"
  edit_json "$copy/$bill" "z, m = sorted((c for c in d['components'] if c['type'] == 'file'), key=lambda c: c['name'].endswith('.msi')); m['components'] = z['components']"
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  $holds: holding them: ['Kolvar-$version.zip']"* ]]
}

@test "a bill's serial number stays for the same content and changes with it" {
  run python3 - "$kolvar_checkout/release" "$zip" <<'PY'
import json, sys
sys.path.insert(0, sys.argv[1])
import project, sbom
version, programs, epoch = sbom.zip_release(sys.argv[2])
def serials(programs):
    return {name: json.loads(data)["serialNumber"] for name, data in sbom.zip_entries(version, programs, epoch)}
same, again = serials(programs), serials(programs)
changed = serials({**programs, "x86": {**programs["x86"], "Kolvar.exe": programs["x86"]["Kolvar.exe"] + b"\0"}})
x86, x64 = (project.sbom_name(version, arch) for arch in ("x86", "x64"))
print("the same bills: " + ("the same serials" if same == again else "other serials"))
print("another x86 program: " + ("another serial" if changed[x86] != same[x86] else "the same serial"))
print("the same x64 program: " + ("the same serial" if changed[x64] == same[x64] else "another serial"))
PY
  echo "$output"
  [ "$status" -eq 0 ]
  [ "$output" = "the same bills: the same serials
another x86 program: another serial
the same x64 program: the same serial" ]
}

@test "notices with Debian's summary instead of upstream's texts fail" {
  python3 - "$copy/Kolvar-$version.zip" <<'PY'
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as archive:
    entries = [(info, archive.read(info)) for info in archive.infolist()]
with zipfile.ZipFile(path, "w") as archive:
    for info, data in entries:
        if info.filename == "THIRD-PARTY-NOTICES.txt":
            data = data.replace(b"A courtesy copy", b"A copy", 1).replace(
                b"https://www.gnu.org/licenses/gpl-3.0.html", b"/usr/share/common-licenses/GPL-3", 1)
        archive.writestr(info, data)
PY
  check
  [ "$status" -eq 1 ]
  [[ "$output" == *"FAIL  THIRD-PARTY-NOTICES.txt: GCC runtime library (libgcc)'s section holds its licence's notices, as upstream writes them: it lacks ['A courtesy copy'], it holds ['/usr/share/common-licenses']"* ]]
}
