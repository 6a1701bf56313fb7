#!/usr/bin/env python3
"""Checks the release's bills of materials and third-party notices against what they describe.

Usage: release/check-sbom.py [--signed] [--dist FOLDER] [--map ARCH=FILE]... [--check-map ARCH=FILE]...   (make dist; default: dist/, the four link maps)

Both versions of each architecture's bill (the zip's and dist/'s) against
the official CycloneDX 1.6 schema, with CycloneDX's own strict validator
(release/validate-sbom.js); then the project's rules: every hash is the
hash of the file it names, the zip's bill is dist/'s without the zip and
MSI (same serial number, version 1 and 2), no two bills of the release
(nor of the signed and unsigned releases) share a serial number, its time
is BUILDINFO's, each bill names its architecture's Kolvar.exe and
KolvarCheck.exe (--map and --check-map give their link maps), its
components are exactly those the two programs' link maps show, with the
notices' licences and the maps' dependencies, the zip holds both
programs and the MSI only Kolvar.exe, each bill names only the tools of
what it describes, every
component has a supplier, a version and an identifier, and the notices
name exactly the components the two bills list. The facts a wrong
generator would get wrong are held here (the GCC libraries' licences,
libstdc++'s dependencies, which tools shape what). Prints every finding
and exits 1 if any check failed.
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile
import time
import uuid
import zipfile
from pathlib import Path

import linked
import notices
import project
import sbom
from findings import Findings

ROOT = project.ROOT
VALIDATOR = ROOT / "release/validate-sbom.js"
UNSIGNED = ROOT / "dist"
# Words of the texts each component's licence asks to travel with the
# program, which its section of the notices must hold, whatever made them.
REQUIRED = {
    "MinGW-w64 runtime": ["This program or library was built using MinGW-w64 and statically",
                          "Overall copyright notice", "Redistributions in binary form must reproduce"],
    "MinGW-w64 winpthreads": ["Copyright (c) 2011 mingw-w64 project", "Permission is hereby granted"],
    "GCC runtime library (libgcc)": ["A courtesy copy", "GCC RUNTIME LIBRARY EXCEPTION",
                                     "Version 3.1, 31 March 2009"],
    "GNU C++ library (libstdc++)": ["A courtesy copy", "GCC RUNTIME LIBRARY EXCEPTION",
                                    "Hewlett-Packard Company", "Silicon Graphics Computer Systems, Inc."],
}
# Words of Debian's summaries that the upstream texts do not have: a path
# that exists on no Windows, and the GCC release Debian's file was written for.
NOT_UPSTREAM = ["/usr/share/common-licenses", "libgnat-9"]


# The licence of each GCC library, as the notices' courtesy copies and the
# STL headers' notices give it; MinGW-w64's depends on the members linked.
GCC = "GPL-3.0-or-later WITH GCC-exception-3.1"
LICENCES = {"GCC runtime library (libgcc)": GCC,
            "GNU C++ library (libstdc++)": f"{GCC} AND LicenseRef-HP-STL AND LicenseRef-SGI-STL"}
# The bill's own program and KolvarCheck.exe beside it, and their package URLs.
PROGRAM, CHECK = "Kolvar.exe", "KolvarCheck.exe"
PURLS = {PROGRAM: "pkg:generic/kolvar@{version}?arch={arch}",
         CHECK: "pkg:generic/kolvarcheck@{version}?arch={arch}"}
# What a library cannot do without, whatever the map shows: libstdc++ calls
# into libgcc (unwinding) and the C runtime.
NEEDS = {"GNU C++ library (libstdc++)": {"GCC runtime library (libgcc)", "MinGW-w64 runtime"}}
# The tools that shape each thing a bill names: a program's, by the prefix
# of its architecture's cross tools; the zip's and the MSIs' by name.
CROSS_PREFIX = {"x86": "i686-w64-mingw32-", "x64": "x86_64-w64-mingw32-"}
PROGRAM_TOOLS = {"cmake"}
ZIP_TOOLS = {"python", "zlib"}
MSI_TOOLS = {"faketime", "wixl"}
SIGNING_TOOLS = {"osslsigncode"}


def notice_licences(text):
    """{(component, arch): SPDX expression} of the notices' Licence lines."""
    found = {}
    for name, licence, packages in re.findall(r"^Component: (.+)\nLicence: (.+)\nDebian packages: (.+)$",
                                              text, re.M):
        for arch in re.findall(r"\((x86|x64)\)", packages):
            given = re.search(rf"(?:^|; )(.+?) \([^)]*\b{arch}\b[^)]*\)", licence)
            found[(name, arch)] = given.group(1) if given and ";" in licence else licence
    return found


def check_texts(findings, text):
    """Each component's section holds the words of the notices its licence requires."""
    sections = re.split(r"^=+\nComponent: ", text, flags=re.M)[1:]
    for section in sections:
        name = section.split("\n", 1)[0]
        missing = [words for words in REQUIRED.get(name, [None]) if words is None or words not in section]
        foreign = [words for words in NOT_UPSTREAM if words in section]
        findings.check(not missing and not foreign,
                       f"{notices.NAME}: {name}'s section holds its licence's notices, as upstream writes them",
                       f"it lacks {missing}, it holds {foreign}" if missing != [None] else "no notices known for it")


def validate(findings, files):
    """The independent validator on each file."""
    run = subprocess.run(["node", str(VALIDATOR), *map(str, files)], capture_output=True, text=True)
    lines = (run.stdout + run.stderr).strip().splitlines()
    for file in files:
        line = next((line for line in lines if line.split(" ", 1)[-1].startswith(str(file))), "")
        findings.check(line.startswith("ok "), f"{file.name} ({file.parent.name}/) passes the CycloneDX 1.6 "
                       "schema, strictly", line or "\n".join(lines[-5:]))
    findings.check(run.returncode == 0, lines[-1] if lines else "the validator ran",
                   f"exit code {run.returncode}")


def hashes(component):
    return [h["content"] for h in component.get("hashes", []) if h["alg"] == "SHA-256"]


def is_uuid5(text):
    try:
        return text.startswith("urn:uuid:") and uuid.UUID(text.removeprefix("urn:uuid:")).version == 5
    except ValueError:
        return False


def shapes(formula):
    return next((p["value"] for p in formula.get("properties", []) if p["name"] == "kolvar:shapes"), "")


def check_ntia(findings, name, arch, document, programs, carriers):
    """The minimum elements: who supplied each component, its version and an identifier, who
    wrote the bill and when, and the files that carry the program holding it."""
    metadata = document["metadata"]
    everything = [metadata["component"]]
    for component in document["components"]:
        everything += [component, *component.get("components", [])]
    lacking = [c.get("bom-ref") for c in everything
               if not c.get("supplier", {}).get("name") or not c.get("version")
               or not (c.get("purl") or c.get("hashes"))]
    findings.check(not lacking and metadata.get("authors") and metadata.get("timestamp"),
                   f"{name}: every component has a supplier, a version and an identifier; the bill "
                   "its author and time", f"lacking: {lacking}; authors {metadata.get('authors')}")
    version = metadata["component"]["version"]
    checker = next((c for c in document["components"] if c.get("name") == "KolvarCheck"), {})
    for program, component in ((PROGRAM, metadata["component"]), (CHECK, checker)):
        wanted = PURLS[program].format(version=version, arch=arch)
        findings.check(component.get("purl") == wanted, f"{name}: {program}'s package URL is {wanted}",
                       f"{component.get('purl')}")
    files = [c for c in document["components"] if c["type"] == "file"]
    # The zip holds both programs; an MSI installs Kolvar.exe only.
    holding = [c["name"] for c in files
               if sorted(h["content"] for n in c.get("components", []) for h in n.get("hashes", []))
               == sorted(sbom.sha256(programs[p]) for p in
                         ((PROGRAM,) if c["name"].endswith(".msi") else (PROGRAM, CHECK)))]
    refs = {c["bom-ref"] for c in files}
    findings.check(sorted(holding) == sorted(carriers)
                   and not any(d["ref"] in refs for d in document["dependencies"]),
                   f"{name}: the zip holds both programs and the MSI Kolvar.exe (nested), and they "
                   "depend on nothing", f"holding them: {holding}")


def check_tools(findings, name, arch, first, second, carriers, signed):
    """Each bill names the tools that shaped what it describes, and no other."""
    def labels(document, shaped):
        return {c["name"] for f in document["formulation"] if shapes(f) == shaped
                for c in f["components"] if c.get("type") == "application"}

    program_ref = first["metadata"]["component"]["bom-ref"]
    refs = {program_ref, *(c["bom-ref"] for c in first["components"] if c.get("name") == "KolvarCheck")}
    prefix = CROSS_PREFIX[arch]
    signing = SIGNING_TOOLS if signed else set()
    for ref in sorted(refs):
        tools = labels(first, ref)
        findings.check(all(t.startswith(prefix) or t in PROGRAM_TOOLS | signing for t in tools)
                       and {f"{prefix}ld", f"{prefix}windres", *signing} <= tools
                       and {shapes(f) for f in first["formulation"]} == refs and len(refs) == 2,
                       f"{name}: the zip's names the tools of the {arch} programs only ({ref})",
                       f"{sorted(tools)}, shaping {[shapes(f) for f in first['formulation']]}")
    for file in carriers:
        wanted = MSI_TOOLS | signing if file.endswith(".msi") else ZIP_TOOLS
        given = labels(second, f"file:{file}")
        findings.check(given == wanted, f"{name}: {file} was shaped by {', '.join(sorted(wanted))}",
                       f"the bill names {sorted(given)}")


def check_bills(findings, name, first, second, programs, carriers, linked_by, epoch, notices_text,
                signed):
    """linked_by: {file name: [Linked]} of each program, and None: of either."""
    arch = first["metadata"]["component"]["bom-ref"].removeprefix("kolvar-")
    findings.check((first["version"], second["version"]) == (1, 2),
                   f"{name}: the zip's is version 1, dist/'s version 2",
                   f"{first['version']} and {second['version']}")
    findings.check(first["serialNumber"] == second["serialNumber"] and is_uuid5(first["serialNumber"]),
                   f"{name}: one serial number in both versions, a UUIDv5 (derived, not random)",
                   f"{first['serialNumber']}, {second['serialNumber']}")
    expected_time = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    findings.check(first["metadata"]["timestamp"] == second["metadata"]["timestamp"] == expected_time,
                   f"{name}: its time is BUILDINFO's Source-Date-Epoch, {expected_time}",
                   f"{first['metadata']['timestamp']}, {second['metadata']['timestamp']}")
    program = programs[PROGRAM]
    findings.check(hashes(first["metadata"]["component"]) == [sbom.sha256(program)]
                   and hashes(second["metadata"]["component"]) == [sbom.sha256(program)],
                   f"{name}: the program's hash is that of {arch}/Kolvar.exe in the zip")
    checkers = [c for document in (first, second) for c in document["components"]
                if c.get("name") == "KolvarCheck" and c["type"] == "application"]
    findings.check(len(checkers) == 2 and all(hashes(c) == [sbom.sha256(programs[CHECK])] for c in checkers),
                   f"{name}: it names KolvarCheck.exe, its hash that of {arch}/KolvarCheck.exe in the zip",
                   f"{[hashes(c) for c in checkers]}")
    files = {c["name"]: c for c in second["components"] if c["type"] == "file"}
    findings.check(sorted(files) == sorted(carriers), f"{name}: dist/'s names the zip and MSI that "
                   f"carry the program, {', '.join(sorted(carriers))}", f"it names {sorted(files)}")
    for file, data in sorted(carriers.items()):
        if file in files:
            findings.check(hashes(files[file]) == [sbom.sha256(data)], f"{name}: the hash of {file} is {file}'s",
                           f"it gives {hashes(files[file])}, the file is {sbom.sha256(data)}")
    stripped = json.loads(json.dumps(second))
    stripped["version"] = 1
    stripped["components"] = [c for c in stripped["components"] if c["type"] != "file"]
    stripped["formulation"] = [f for f in stripped["formulation"] if not shapes(f).startswith("file:")]
    stripped["compositions"] = [c for c in stripped["compositions"]
                                if not all(ref.startswith("file:") for ref in c.get("assemblies", [""]))]
    findings.check(stripped == first, f"{name}: dist/'s is the zip's with the zip and MSI added")
    check_ntia(findings, name, arch, second, programs, carriers)
    check_tools(findings, name, arch, first, second, carriers, signed)
    components = linked_by[None]
    listed = {(c["name"], c["version"], c.get("purl")) for c in first["components"] if c["type"] == "library"}
    linked_here = {(f.component.name, f.version, sbom.purl(f.package, f.version, f.architecture))
                   for f in components}
    findings.check(listed == linked_here, f"{name}: its components are those the link maps show",
                   f"only in the bill: {sorted(listed - linked_here)}; only linked: {sorted(linked_here - listed)}")
    graph = {d["ref"]: set(d["dependsOn"]) for d in second["dependencies"]}
    libraries = {c["bom-ref"]: c for c in first["components"] if c["type"] == "library"}
    by_name = {c["name"]: ref for ref, c in libraries.items()}
    refs = {PROGRAM: first["metadata"]["component"]["bom-ref"],
            CHECK: next((c["bom-ref"] for c in checkers), None)}
    for program_name, ref in refs.items():
        wanted = {by_name.get(f.component.name) for f in linked_by[program_name]}
        findings.check(graph.get(ref) == wanted,
                       f"{name}: {program_name} depends on each component its link map shows",
                       f"it depends on {sorted(graph.get(ref, []))}; the map: {sorted(map(str, wanted))}")
    uses = {by_name.get(f.component.name): {by_name.get(other.component.name) for other in components
                                            if other.component.key in f.uses}
            for f in components if f.uses}
    findings.check({ref: deps for ref, deps in graph.items() if ref not in refs.values()} == uses,
                   f"{name}: each library depends on what the link map shows it pulling in, and "
                   "no library says it depends on nothing",
                   f"the bill: {graph}; the map: {uses}")
    for library, needed in NEEDS.items():
        if library in by_name:
            given = {libraries[ref]["name"] for ref in graph.get(by_name[library], []) if ref in libraries}
            findings.check(needed <= given, f"{name}: {library} depends on {', '.join(sorted(needed))}",
                           f"it depends on {sorted(given)}")
    licences = notice_licences(notices_text)
    for component in libraries.values():
        given = [entry.get("expression") for entry in component.get("licenses", [])]
        wanted = licences.get((component["name"], arch))
        findings.check(given == [wanted] and LICENCES.get(component["name"], wanted) == wanted,
                       f"{name}: {component['name']}'s licence is the notices' {wanted}",
                       f"the bill gives {given}; expected {LICENCES.get(component['name'], wanted)}")
    return {c["name"] for c in first["components"] if c["type"] == "library"}


def check_serials(findings, paths, args):
    """No two bills share a serial number: not the architectures', not the signed and
    unsigned releases' (version 1 and 2 of one bill share theirs)."""
    bills = {p.name: json.loads(p.read_text())["serialNumber"] for p in paths}
    if args.signed:
        # The unsigned release's, where make dist left them.
        for path in sorted(UNSIGNED.glob("Kolvar-*.cdx.json")):
            bills[path.name] = json.loads(path.read_text())["serialNumber"]
    shared = {serial: sorted(n for n, s in bills.items() if s == serial) for serial in bills.values()}
    shared = {serial: names for serial, names in shared.items() if len(names) > 1}
    findings.check(not shared, f"each of {', '.join(sorted(bills))} has a serial number of its own",
                   f"shared: {shared}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", type=Path, default=UNSIGNED)
    parser.add_argument("--map", action="append", default=[], metavar="ARCH=FILE",
                        help="Kolvar.exe's link map")
    parser.add_argument("--check-map", action="append", default=[], metavar="ARCH=FILE",
                        help="KolvarCheck.exe's link map")
    parser.add_argument("--signed", action="store_true",
                        help="the signed release: Kolvar-<version>-signed.zip and its MSIs and bills")
    args = parser.parse_args()
    maps = dict(linked.MAPS, **dict(entry.split("=", 1) for entry in args.map))
    check_maps = dict(linked.CHECK_MAPS, **dict(entry.split("=", 1) for entry in args.check_map))
    findings = Findings()
    version = (ROOT / "build/win/version.txt").read_text().strip()
    mark = "-signed" if args.signed else ""
    zip_path = args.dist / f"Kolvar-{version}{mark}.zip"
    print(f"Checking the bills of materials and notices of {zip_path}")
    try:
        by_program = {PROGRAM: linked.program_components(maps),
                      CHECK: linked.program_components(check_maps)}
        components = {arch: linked.merged(by_program[PROGRAM][arch], by_program[CHECK][arch])
                      for arch in maps}
    except linked.LinkError as error:
        findings.check(False, "every linked member belongs to a known component", str(error))
        components = None
    with tempfile.TemporaryDirectory(prefix="kolvar-sbom-") as folder, zipfile.ZipFile(zip_path) as archive:
        version, programs, epoch = sbom.zip_release(zip_path)
        names = [project.sbom_name(version, arch, args.signed) for arch in sbom.ARCHITECTURES]
        present = set(archive.namelist())
        inside = []
        for name in names:
            if findings.check(name in present and (args.dist / name).is_file(),
                              f"{name} in the zip and in {args.dist.name}/"):
                (Path(folder) / "zip").mkdir(exist_ok=True)
                inside.append(Path(folder) / "zip" / name)
                inside[-1].write_bytes(archive.read(name))
        if len(inside) == len(names):
            validate(findings, [*inside, *(args.dist / name for name in names)])
            check_serials(findings, [*inside, *(args.dist / name for name in names)], args)
        if components is not None and len(inside) == len(names):
            listed = set()
            for arch, path in zip(sbom.ARCHITECTURES, inside):
                carriers = {p.name: p.read_bytes() for p in
                            (zip_path, args.dist / f"Kolvar-{version}-{arch}{mark}.msi")}
                listed |= check_bills(findings, path.name, json.loads(path.read_text()),
                                      json.loads((args.dist / path.name).read_text()),
                                      programs[arch], carriers,
                                      {None: components[arch],
                                       **{program: found[arch] for program, found in by_program.items()}},
                                      epoch,
                                      archive.read(notices.NAME).decode("utf-8"), args.signed)
            named = notices.named_components(archive.read(notices.NAME).decode("utf-8"))
            findings.check(sorted(named) == sorted(listed),
                           f"{notices.NAME} names exactly the components the bills list",
                           f"only in the notices: {sorted(set(named) - listed)}; "
                           f"not in the notices: {sorted(listed - set(named))}")
            mapped = {found.component.name for arch in components for found in components[arch]}
            findings.check(sorted(named) == sorted(mapped),
                           f"{notices.NAME} names exactly the components the link maps show",
                           f"only in the notices: {sorted(set(named) - mapped)}; "
                           f"linked but not in the notices: {sorted(mapped - set(named))}")
            check_texts(findings, archive.read(notices.NAME).decode("utf-8"))
            expected = notices.notices(components)
            findings.check(archive.read(notices.NAME).decode("utf-8") == expected,
                           f"{notices.NAME} is what the link maps and Debian's copyright files give")
    print(f"sbom: {findings.passed} passed, {findings.failed} failed")
    return 1 if findings.failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (sbom.SbomError, notices.NoticeError, OSError, KeyError, zipfile.BadZipFile) as error:
        print(f"check-sbom: {error}", file=sys.stderr)
        sys.exit(1)
