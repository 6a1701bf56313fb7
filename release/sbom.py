#!/usr/bin/env python3
"""Writes a CycloneDX 1.6 bill of materials per architecture: Kolvar-<version>-<arch>.cdx.json.

Usage: release/sbom.py [--signed] [--out FOLDER] [ZIP [MSI...]]   (make dist; default: the release's zip and MSIs)

Each names the program of its architecture with its SHA-256 and package
URL, and KolvarCheck.exe beside it in the zip (the MSIs do not install it)
likewise; the third-party components linked into either (release/linked.py,
from the linkers' maps) with their Debian package URLs, versions, licences,
supplier and manufacturer, the dependencies the maps show, and the tools
that shaped each thing it names (release/build_tools.py, the table
BUILDINFO reads): the programs' of its architecture only.

A zip cannot carry its own hash, and the MSIs are made from the zip's
files after it: so the zip carries version 1 of each bill (the program and
what it links), and dist/ gets version 2 of the same bill (the same serial
number), which adds the zip and the MSI that hold the program, with their
hashes and tools. The serial number is a UUIDv5 of the bill's name and
version 1's content; the only time is the release's (BUILDINFO's
Source-Date-Epoch), so that the same commit gives the same bytes. --signed writes the
signed release's bills, Kolvar-<version>-<arch>-signed.cdx.json, from the
signed zip and MSIs; release/sign.py gets the zip's entries from
zip_entries() and writes dist/'s with publish(). The programs a bill names
come as {arch: {file name: bytes}}: Kolvar.exe and KolvarCheck.exe.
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
PROGRAM = "Kolvar.exe"
CHECK = "KolvarCheck.exe"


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


def library_component(found, by_program):
    """found: the library as either program links it; by_program: {file name: [Linked]}."""
    properties = []
    for program, components in by_program.items():
        members = {}
        for linked_here in components:
            if linked_here.component.key != found.component.key:
                continue
            for member in linked_here.members:
                archive = member.split("(")[0]
                members[archive] = members.get(archive, 0) + 1
        properties += [{"name": "kolvar:linked-members", "value": f"{program}: {archive}: {count}"}
                       for archive, count in sorted(members.items())]
    return {"type": "library", "bom-ref": f"component:{found.component.key}",
            "supplier": linked.DEBIAN, "manufacturer": found.component.upstream,
            "name": found.component.name, "version": found.version,
            "description": f"Statically linked from Debian's {found.package}",
            "licenses": [{"expression": found.expression}],
            "purl": purl(found.package, found.version, found.architecture),
            "properties": properties}


def program_purl(version, arch):
    return f"pkg:generic/kolvar@{quote(version, safe='')}?arch={arch}"


def check_purl(version, arch):
    return f"pkg:generic/kolvarcheck@{quote(version, safe='')}?arch={arch}"


def check_ref(arch):
    return f"kolvarcheck-{arch}"


def library_refs(components):
    return [f"component:{f.component.key}" for f in components]


def serial(name, document):
    """A UUIDv5 of the bill's file name and content: the same bill gives the same number, and
    no two bills of a release share one."""
    content = {key: value for key, value in document.items() if key != "serialNumber"}
    text = json.dumps(content, sort_keys=True, separators=(",", ":"))
    return f"urn:uuid:{uuid.uuid5(NAMESPACE, name + chr(10) + text)}"


def who():
    return {"name": supplier(), "url": [project.PROJECT_PAGE]}


def bill(version, arch, programs, epoch, linked_by, signed=False):
    """Version 1: the programs and what they link, with the tools that built them;
    linked_by: {file name: [Linked]}, and None for what either links."""
    program_ref, checker = f"kolvar-{arch}", check_ref(arch)
    components = linked_by[None]
    refs = library_refs(components)
    tools = build_tools.tools([arch, *([build_tools.SIGNED] if signed else [])])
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
                "hashes": [{"alg": "SHA-256", "content": sha256(programs[PROGRAM])}],
                "purl": program_purl(version, arch),
                "properties": [{"name": "kolvar:file", "value": f"{arch}/Kolvar.exe"}]},
            "properties": [{"name": "kolvar:source-date-epoch", "value": str(epoch)}]},
        "components": [library_component(found, {name: linked_by[name] for name in (PROGRAM, CHECK)})
                       for found in components] + [{
            "type": "application", "bom-ref": checker, "supplier": who(),
            "name": "KolvarCheck", "version": version,
            "description": f"KolvarCheck for {arch} Windows, beside {arch}/Kolvar.exe in the zip"
                           + (", signed" if signed else ""),
            "licenses": [{"license": {"id": licence_id()}}],
            "hashes": [{"alg": "SHA-256", "content": sha256(programs[CHECK])}],
            "purl": check_purl(version, arch),
            "properties": [{"name": "kolvar:file", "value": f"{arch}/{CHECK}"}]}],
        # What the link maps show each program and library pulling in from another; what
        # they take from Windows' own DLLs is not listed.
        "dependencies": [{"ref": program_ref, "dependsOn": library_refs(linked_by[PROGRAM])},
                         {"ref": checker, "dependsOn": library_refs(linked_by[CHECK])}]
                        + [{"ref": f"component:{f.component.key}",
                            "dependsOn": [f"component:{key}" for key in sorted(f.uses)]}
                           for f in components if f.uses],
        "compositions": [{"aggregate": "incomplete_first_party_only", "assemblies": [program_ref, checker]},
                         {"aggregate": "incomplete", "dependencies": [program_ref, checker, *refs]}],
        "formulation": [formula("build:program", program_ref, tools),
                        formula("build:kolvarcheck", checker, tools)],
    }
    name = project.sbom_name(version, arch, signed)
    return {**HEADER, "serialNumber": serial(name, {**HEADER, **body}), **body}


def with_carriers(first, arch, carriers, signed=False):
    """Version 2 of a bill: the same serial number, and the files that carry the program."""
    document = copy.deepcopy(first)
    document["version"] = 2
    program = document["metadata"]["component"]
    checker = next(c for c in document["components"] if c["bom-ref"] == check_ref(arch))
    refs = []
    for name, data in sorted(carriers.items()):
        kind = "MSI" if name.endswith(".msi") else "zip"
        refs.append(f"file:{name}")
        # The zip holds both programs, the MSI only Kolvar.exe, in its folder.
        held = [(program, PROGRAM)] if kind == "MSI" else [(program, PROGRAM), (checker, CHECK)]
        nested = []
        for component, file_name in held:
            inside = file_name if kind == "MSI" else f"{arch}/{file_name}"
            # The same bytes as the bill's component of that name.
            nested.append({"type": "application", "bom-ref": f"{refs[-1]}/{inside}",
                           "supplier": who(), "name": component["name"],
                           "version": component["version"], "purl": component["purl"],
                           "hashes": component["hashes"],
                           "properties": [{"name": "kolvar:file", "value": inside}]})
        document["components"].append({
            "type": "file", "bom-ref": refs[-1], "supplier": who(), "name": name,
            "version": program["version"],
            "description": f"The {kind} that carries " + " and ".join(
                f"{arch}/{file_name}" for _, file_name in held),
            "hashes": [{"alg": "SHA-256", "content": sha256(data)}],
            "components": nested})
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
    """{arch: version 1} for {arch: {file name: bytes}}."""
    by_program = {PROGRAM: linked.program_components(), CHECK: linked.program_components(linked.CHECK_MAPS)}
    bills = {}
    for arch in ARCHITECTURES:
        linked_by = {name: found[arch] for name, found in by_program.items()}
        linked_by[None] = linked.merged(linked_by[PROGRAM], linked_by[CHECK])
        bills[arch] = bill(version, arch, programs[arch], epoch, linked_by, signed)
    return bills


def zip_entries(version, programs, epoch, signed=False):
    """[(entry name, bytes)] of the bills a zip carries, for {arch: {file name: bytes}}."""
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
    """(version, {arch: {file name: bytes}}, epoch) of a release zip."""
    with zipfile.ZipFile(zip_path) as archive:
        buildinfo = archive.read("BUILDINFO").decode("utf-8")
        programs = {arch: {name: archive.read(f"{arch}/{name}") for name in (PROGRAM, CHECK)}
                    for arch in ARCHITECTURES}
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
