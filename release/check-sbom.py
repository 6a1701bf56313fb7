#!/usr/bin/env python3
"""Checks the release's bills of materials and third-party notices against what they describe.

Usage: release/check-sbom.py [--signed] [--dist FOLDER] [--map ARCH=FILE]...   (make dist; default: dist/, both link maps)

Both versions of each architecture's bill (the zip's and dist/'s) against
the official CycloneDX 1.6 schema, with CycloneDX's own strict validator
(release/validate-sbom.js); then the project's rules: every hash is the
hash of the file it names, the zip's bill is dist/'s without the zip and
MSI (same serial number, version 1 and 2) and its serial number is the one
its content gives, its time is BUILDINFO's, the components of each bill
are exactly those the program's link map shows, and the notices name
exactly the components the two bills list. Prints every finding and exits
1 if any check failed.
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import linked
import notices
import sbom
from findings import Findings

ROOT = sbom.ROOT
VALIDATOR = ROOT / "release/validate-sbom.js"
# Words of the texts each component's licence asks to travel with the
# program, which its section of the notices must hold, whatever made them.
REQUIRED = {
    "MinGW-w64 runtime": ["MinGW-w64 runtime licensing", "Overall copyright notice",
                          "Redistributions in binary form must reproduce"],
    "MinGW-w64 winpthreads": ["Copyright (c) 2011 mingw-w64 project", "Permission is hereby granted"],
    "GCC runtime library (libgcc)": ["GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1, 31 March 2009"],
    "GNU C++ library (libstdc++)": ["GCC RUNTIME LIBRARY EXCEPTION", "Hewlett-Packard Company",
                                    "Silicon Graphics Computer Systems, Inc."],
}


def check_texts(findings, text):
    """Each component's section holds the words of the notices its licence requires."""
    sections = re.split(r"^=+\nComponent: ", text, flags=re.M)[1:]
    for section in sections:
        name = section.split("\n", 1)[0]
        missing = [words for words in REQUIRED.get(name, [None]) if words is None or words not in section]
        findings.check(not missing, f"{notices.NAME}: {name}'s section holds its licence's notices",
                       f"it lacks {missing}" if missing != [None] else "no notices known for it")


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


def check_bills(findings, name, first, second, program, carriers, components, epoch):
    arch = first["metadata"]["component"]["bom-ref"].removeprefix("kolvar-")
    findings.check((first["version"], second["version"]) == (1, 2),
                   f"{name}: the zip's is version 1, dist/'s version 2",
                   f"{first['version']} and {second['version']}")
    findings.check(first["serialNumber"] == second["serialNumber"] == sbom.serial(first),
                   f"{name}: one serial number, the one version 1's content gives",
                   f"{first['serialNumber']}, {second['serialNumber']}, content gives {sbom.serial(first)}")
    expected_time = sbom.time.strftime("%Y-%m-%dT%H:%M:%SZ", sbom.time.gmtime(epoch))
    findings.check(first["metadata"]["timestamp"] == second["metadata"]["timestamp"] == expected_time,
                   f"{name}: its time is BUILDINFO's Source-Date-Epoch, {expected_time}",
                   f"{first['metadata']['timestamp']}, {second['metadata']['timestamp']}")
    findings.check(hashes(first["metadata"]["component"]) == [sbom.sha256(program)]
                   and hashes(second["metadata"]["component"]) == [sbom.sha256(program)],
                   f"{name}: the program's hash is that of {arch}/Kolvar.exe in the zip")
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
    stripped["dependencies"] = [d for d in stripped["dependencies"] if not d["ref"].startswith("file:")]
    findings.check(stripped == first, f"{name}: dist/'s is the zip's with the zip and MSI added")
    listed = {(c["name"], c["version"], c.get("purl")) for c in first["components"] if c["type"] == "library"}
    linked_here = {(f.component.name, f.version, sbom.purl(f.package, f.version, f.architecture))
                   for f in components}
    findings.check(listed == linked_here, f"{name}: its components are those the link map shows",
                   f"only in the bill: {sorted(listed - linked_here)}; only linked: {sorted(linked_here - listed)}")
    program_ref = first["metadata"]["component"]["bom-ref"]
    depends = next((d["dependsOn"] for d in first["dependencies"] if d["ref"] == program_ref), [])
    refs = {c["bom-ref"] for c in first["components"] if c["type"] == "library"}
    findings.check(set(depends) == refs, f"{name}: the program depends on each of its components",
                   f"it depends on {depends}")
    return {c["name"] for c in first["components"] if c["type"] == "library"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", type=Path, default=ROOT / "dist")
    parser.add_argument("--map", action="append", default=[], metavar="ARCH=FILE")
    parser.add_argument("--signed", action="store_true",
                        help="the signed release: Kolvar-<version>-signed.zip and its MSIs and bills")
    args = parser.parse_args()
    maps = dict(linked.MAPS, **dict(entry.split("=", 1) for entry in args.map))
    findings = Findings()
    version = (ROOT / "build/win/version.txt").read_text().strip()
    mark = "-signed" if args.signed else ""
    zip_path = args.dist / f"Kolvar-{version}{mark}.zip"
    print(f"Checking the bills of materials and notices of {zip_path}")
    try:
        components = linked.program_components(maps)
    except linked.LinkError as error:
        findings.check(False, "every linked member belongs to a known component", str(error))
        components = None
    with tempfile.TemporaryDirectory(prefix="kolvar-sbom-") as folder, zipfile.ZipFile(zip_path) as archive:
        version, programs, epoch = sbom.zip_release(zip_path)
        names = [sbom.sbom_name(version, arch, args.signed) for arch in sbom.ARCHITECTURES]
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
        if components is not None and len(inside) == len(names):
            listed = set()
            for arch, path in zip(sbom.ARCHITECTURES, inside):
                carriers = {p.name: p.read_bytes() for p in
                            (zip_path, args.dist / f"Kolvar-{version}-{arch}{mark}.msi")}
                listed |= check_bills(findings, path.name, json.loads(path.read_text()),
                                      json.loads((args.dist / path.name).read_text()),
                                      programs[arch], carriers, components[arch], epoch)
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
