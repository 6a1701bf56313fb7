#!/usr/bin/env python3
"""Writes a CycloneDX 1.6 bill of materials per architecture: Kolvar-<version>-<arch>.cdx.json.

Usage: release/sbom.py [--signed] [--out FOLDER] [ZIP [MSI...]]   (make dist; default: the release's zip and MSIs)

Each names the program of its architecture with its SHA-256 and package
URL, the third-party components linked into it (release/linked.py, from
the linker's map) with their Debian package URLs, versions, licences,
supplier and manufacturer, the dependencies the map shows, and the tools
that shaped each thing it names (release/build_tools.py, the table
BUILDINFO reads): the program's of its architecture only.

A zip cannot carry its own hash, and the MSIs are made from the zip's
files after it: so the zip carries version 1 of each bill (the program and
what it links), and dist/ gets version 2 of the same bill (the same serial
number), which adds the zip and the MSI that hold the program, with their
hashes and tools. The serial number is a UUIDv5 of the bill's name and
version 1's content; the only time is the release's (BUILDINFO's
Source-Date-Epoch), so that the same commit gives the same bytes. --signed writes the
signed release's bills, Kolvar-<version>-<arch>-signed.cdx.json, from the
signed zip and MSIs; release/sign.py gets the zip's entries from
zip_entries() and writes dist/'s with publish().
"""
import argparse
import copy
import hashlib
import json
import re
import sys
import time
import uuid
import zipfile
from pathlib import Path
from urllib.parse import quote

import build_tools
import linked
import project

LICENSE = project.LICENSE
ARCHITECTURES = project.ARCHITECTURES
NAMESPACE = uuid.uuid5(uuid.NAMESPACE_URL, f"{project.PROJECT_PAGE}/cdx")
# What every bill opens with.
HEADER = {"bomFormat": "CycloneDX", "specVersion": "1.6"}


class SbomError(Exception):
    pass


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def supplier():
    """The holder LICENSE names: 'Copyright (c) <years> <holder>'."""
    found = re.search(r"^Copyright \(c\) [\d, -]+ (.+)$", LICENSE.read_text(), re.M)
    if not found:
        raise SbomError("LICENSE names no copyright holder")
    return found.group(1).strip()


def licence_id():
    """The SPDX id of Kolvar's own licence, from LICENSE's title."""
    title = LICENSE.read_text().splitlines()[0].strip()
    if title != "MIT License":
        raise SbomError(f"LICENSE is {title!r}: say its SPDX id in release/sbom.py")
    return "MIT"


def distro():
    try:
        fields = dict(line.rstrip("\n").split("=", 1) for line in open("/etc/os-release") if "=" in line)
    except OSError:
        return None
    return fields.get("VERSION_CODENAME", "").strip("\"'") or None


def purl(package, version, architecture):
    """pkg:deb/debian/<package>@<version>?arch=...&distro=..., its parts percent-encoded."""
    name, _, arch = package.partition(":")
    qualifiers = [f"arch={quote(arch or architecture, safe='')}"]
    if distro():
        qualifiers.append(f"distro={quote(distro(), safe='')}")
    return f"pkg:deb/debian/{quote(name, safe='')}@{quote(version, safe='')}?{'&'.join(qualifiers)}"


def package_purl(package):
    """The package URL of a 'name version' from the tool table."""
    name, version = package.split(" ", 1)
    architecture = build_tools.run("dpkg-query", "-W", "-f=${Architecture}", name)
    return purl(name, version, architecture)


def tool_components(tools, libraries=()):
    components = []
    for tool in tools:
        entry = {"type": "application", "bom-ref": f"tool:{tool.label}", "name": tool.label,
                 "version": tool.package.split(" ", 1)[1] if tool.package else tool.line,
                 "description": tool.line}
        if tool.package:
            entry["purl"] = package_purl(tool.package)
        components.append(entry)
    for package in sorted(libraries):
        name, version = package.split(" ", 1)
        components.append({"type": "library", "bom-ref": f"tool-library:{name}", "name": name.split(":")[0],
                           "version": version, "purl": package_purl(package)})
    return components


def formula(ref, shaped, tools, libraries=()):
    """The tools that shaped one thing the bill names (shaped: its bom-ref)."""
    return {"bom-ref": ref, "components": tool_components(tools, libraries),
            "properties": [{"name": "kolvar:shapes", "value": shaped}]}


def library_component(found):
    members = {}
    for member in found.members:
        archive = member.split("(")[0]
        members[archive] = members.get(archive, 0) + 1
    return {"type": "library", "bom-ref": f"component:{found.component.key}",
            "supplier": linked.DEBIAN, "manufacturer": found.component.upstream,
            "name": found.component.name, "version": found.version,
            "description": f"Statically linked from Debian's {found.package}",
            "licenses": [{"expression": found.expression}],
            "purl": purl(found.package, found.version, found.architecture),
            "properties": [{"name": "kolvar:linked-members", "value": f"{archive}: {count}"}
                           for archive, count in sorted(members.items())]}


def program_purl(version, arch):
    return f"pkg:generic/kolvar@{quote(version, safe='')}?arch={arch}"


def serial(name, document):
    """A UUIDv5 of the bill's file name and content: the same bill gives the same number, and
    no two bills of a release share one."""
    content = {key: value for key, value in document.items() if key != "serialNumber"}
    text = json.dumps(content, sort_keys=True, separators=(",", ":"))
    return f"urn:uuid:{uuid.uuid5(NAMESPACE, name + chr(10) + text)}"


def who():
    return {"name": supplier(), "url": [project.PROJECT_PAGE]}


def bill(version, arch, program, epoch, components, signed=False):
    """Version 1: the program and what it links, with the tools that built it."""
    program_ref = f"kolvar-{arch}"
    refs = [f"component:{f.component.key}" for f in components]
    body = {
        "version": 1,
        "metadata": {
            # The release's time, not the clock's: the same commit gives the same bill.
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": [{"type": "application", "name": "release/sbom.py",
                                      "version": version, "supplier": who(),
                                      "description": "Kolvar's bill of materials writer"}]},
            "authors": [{"name": supplier()}],
            "supplier": who(),
            "component": {
                "type": "application", "bom-ref": program_ref, "supplier": who(),
                "name": "Kolvar", "version": version,
                "description": f"Kolvar for {arch} Windows" + (", signed" if signed else ""),
                "licenses": [{"license": {"id": licence_id()}}],
                "hashes": [{"alg": "SHA-256", "content": sha256(program)}],
                "purl": program_purl(version, arch),
                "properties": [{"name": "kolvar:file", "value": f"{arch}/Kolvar.exe"}]},
            "properties": [{"name": "kolvar:source-date-epoch", "value": str(epoch)}]},
        "components": [library_component(found) for found in components],
        # What the link map shows each library pulling in from another; what they and the
        # program take from Windows' own DLLs is not listed.
        "dependencies": [{"ref": program_ref, "dependsOn": refs}]
                        + [{"ref": f"component:{f.component.key}",
                            "dependsOn": [f"component:{key}" for key in sorted(f.uses)]}
                           for f in components if f.uses],
        "compositions": [{"aggregate": "incomplete_first_party_only", "assemblies": [program_ref]},
                         {"aggregate": "incomplete", "dependencies": [program_ref, *refs]}],
        "formulation": [formula("build:program", program_ref,
                                build_tools.tools([arch, *([build_tools.SIGNED] if signed else [])]))],
    }
    name = project.sbom_name(version, arch, signed)
    return {**HEADER, "serialNumber": serial(name, {**HEADER, **body}), **body}


def with_carriers(first, arch, carriers, signed=False):
    """Version 2 of a bill: the same serial number, and the files that carry the program."""
    document = copy.deepcopy(first)
    document["version"] = 2
    program = document["metadata"]["component"]
    refs = []
    for name, data in sorted(carriers.items()):
        kind = "MSI" if name.endswith(".msi") else "zip"
        refs.append(f"file:{name}")
        inside = f"{arch}/Kolvar.exe" if kind == "zip" else "Kolvar.exe"
        document["components"].append({
            "type": "file", "bom-ref": refs[-1], "supplier": who(), "name": name,
            "version": program["version"],
            "description": f"The {kind} that carries {arch}/Kolvar.exe",
            "hashes": [{"alg": "SHA-256", "content": sha256(data)}],
            # The program it holds: the same bytes as the bill's program.
            "components": [{"type": "application", "bom-ref": f"{refs[-1]}/{inside}",
                            "supplier": who(), "name": program["name"],
                            "version": program["version"], "purl": program["purl"],
                            "hashes": program["hashes"],
                            "properties": [{"name": "kolvar:file", "value": inside}]}]})
        shaping = [build_tools.MSI] if kind == "MSI" else [build_tools.ZIP]
        if signed and kind == "MSI":
            shaping.append(build_tools.SIGNED)
        libraries = build_tools.library_packages() if kind == "MSI" else ()
        document["formulation"].append(formula(f"build:{name}", refs[-1],
                                               build_tools.tools(shaping), libraries))
    # Each holds more than the program (the guide, the licence, the notices).
    document["compositions"].append({"aggregate": "incomplete", "assemblies": refs})
    return document


def dumps(document):
    return (json.dumps(document, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def first_versions(version, programs, epoch, signed=False):
    """{arch: version 1} for {arch: program bytes}."""
    components = linked.program_components()
    return {arch: bill(version, arch, programs[arch], epoch, components[arch], signed)
            for arch in ARCHITECTURES}


def zip_entries(version, programs, epoch, signed=False):
    """[(entry name, bytes)] of the bills a zip carries, for {arch: program bytes}."""
    return [(project.sbom_name(version, arch, signed), dumps(document))
            for arch, document in first_versions(version, programs, epoch, signed).items()]


def publish(folder, version, programs, epoch, carriers, signed=False):
    """Writes version 2 of each bill into folder; carriers: {arch: [file path]}."""
    written = []
    for arch, first in first_versions(version, programs, epoch, signed).items():
        files = {Path(p).name: Path(p).read_bytes() for p in carriers.get(arch, [])}
        path = Path(folder) / project.sbom_name(version, arch, signed)
        path.write_bytes(dumps(with_carriers(first, arch, files, signed)))
        written.append(path)
    return written


def zip_release(zip_path):
    """(version, {arch: program bytes}, epoch) of a release zip."""
    with zipfile.ZipFile(zip_path) as archive:
        buildinfo = archive.read("BUILDINFO").decode("utf-8")
        programs = {arch: archive.read(f"{arch}/Kolvar.exe") for arch in ARCHITECTURES}
    fields = dict(re.findall(r"^(Version|Source-Date-Epoch): (\S+)$", buildinfo, re.M))
    if len(fields) != 2:
        raise SbomError(f"{zip_path}'s BUILDINFO gives no Version or Source-Date-Epoch")
    return fields["Version"], programs, int(fields["Source-Date-Epoch"])


def release_files(signed):
    """The zip and MSIs of the release in dist/ (dist/signed/ when signed)."""
    try:
        version = project.version()
    except project.ProjectError as error:
        raise SbomError(error) from None
    folder = project.release_folder(signed)
    return (folder / project.zip_name(version, signed),
            [folder / project.msi_name(version, arch, signed) for arch in ARCHITECTURES])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--signed", action="store_true", help="name them as the signed release's")
    parser.add_argument("--out", type=Path, help="the folder (default: the zip's)")
    parser.add_argument("zip", type=Path, nargs="?")
    parser.add_argument("msi", type=Path, nargs="*")
    args = parser.parse_args()
    if args.zip is None:
        args.zip, args.msi = release_files(args.signed)
    version, programs, epoch = zip_release(args.zip)
    carriers = {}
    for arch in ARCHITECTURES:
        msis = [p for p in args.msi if re.search(rf"-{arch}({project.SIGNED})?\.msi$", p.name)]
        carriers[arch] = [args.zip, *msis]
    for path in publish(args.out or args.zip.parent, version, programs, epoch, carriers, args.signed):
        print(f"{path.name}: {json.loads(path.read_text())['serialNumber']}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (SbomError, linked.LinkError, build_tools.ToolError, OSError, KeyError,
            zipfile.BadZipFile) as error:
        print(f"sbom: {error}", file=sys.stderr)
        sys.exit(1)
