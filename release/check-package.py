#!/usr/bin/env python3
"""Reads back the release package in dist/ and checks what a user relies on.

Usage: release/check-package.py [CHECKOUT]   (make dist; default: this script's checkout)

The entries, the checksums, each program's architecture and version, the
guide's line ends, the licence, the Group Policy template, BUILDINFO's commit, time and tools, and that
the 32-bit program is the one `make build` makes. Prints every finding and
exits 1 if any check failed.
"""
import hashlib
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

from findings import Findings

ROOT = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1]).resolve()
POLICY = ["policy/Kolvar.admx", "policy/en-US/Kolvar.adml"]
# The bills of materials (release/check-sbom.py reads them) come in as Kolvar-<version>-<arch>.cdx.json.
ENTRIES = ["BUILDINFO", "{sbom_x64}", "{sbom_x86}", "LICENSE", "README.txt", "SHA256SUMS",
           "THIRD-PARTY-NOTICES.txt", *POLICY, "x64/Kolvar.exe", "x64/KolvarCheck.exe",
           "x86/Kolvar.exe", "x86/KolvarCheck.exe"]
# Folder in the zip: (PE machine, optional header magic, what `make build` left).
ARCHITECTURES = {
    "x86": (0x14C, 0x10B, ROOT / "build/win/Kolvar.exe"),
    "x64": (0x8664, 0x20B, ROOT / "build/win64/Kolvar.exe"),
}
# The tools whose Debian package a rebuild needs whatever else the machine
# has: the zlib Python compresses the zip with is Debian's on every supported
# release, whichever Python runs. Tool: its package.
DEBIAN_TOOLS = {"zlib": "zlib1g"}
GUI_SUBSYSTEM = 2
VERSION_SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def project_version():
    """The version from project(), as CMake wrote it for the 32-bit tree."""
    path = ROOT / "build/win/version.txt"
    if not path.is_file():
        sys.exit(f"check-package: {path} is missing: run 'make build'")
    return path.read_text().strip()


def package_time():
    """SOURCE_DATE_EPOCH if set, else the time of the commit checked out."""
    if os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        return int(os.environ["SOURCE_DATE_EPOCH"])
    out = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"],
                         capture_output=True, text=True)
    return int(out.stdout) if out.returncode == 0 and out.stdout.strip() else None


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def pe_header(data):
    """(machine, time stamp, optional magic, subsystem), or None if not a PE file."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0" or len(data) < pe + 24 + 70:
        return None
    machine, _, stamp = struct.unpack_from("<HHI", data, pe + 4)
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    subsystem = struct.unpack_from("<H", data, pe + 24 + 68)[0]
    return machine, stamp, magic, subsystem


def file_version(data):
    """The version block's file version as "a.b.c.d", or None."""
    at = data.find(VERSION_SIGNATURE)
    if at < 0:
        return None
    high, low = struct.unpack_from("<II", data, at + 8)
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def check_zip_checksum(findings, zip_path):
    sum_path = zip_path.with_name(zip_path.name + ".sha256")
    if not findings.check(sum_path.is_file(), f"{sum_path.name} beside the zip"):
        return
    expected = f"{sha256(zip_path.read_bytes())}  {zip_path.name}\n"
    findings.check(sum_path.read_text() == expected, f"{sum_path.name} holds the zip's checksum",
                   f"holds {sum_path.read_text()!r}, the zip's is {expected!r}")


def check_layout(findings, archive, version):
    infos = archive.infolist()
    names = [info.filename for info in infos]
    entries = [entry.format(sbom_x64=f"Kolvar-{version}-x64.cdx.json",
                            sbom_x86=f"Kolvar-{version}-x86.cdx.json") for entry in ENTRIES]
    findings.check(names == entries, "the zip holds exactly " + ", ".join(entries) + " in that order",
                   f"it holds {names}")
    findings.check(archive.testzip() is None, "every entry reads back with its CRC")
    times = {info.date_time for info in infos}
    epoch = package_time()
    if epoch is not None:
        *day, second = time.gmtime(epoch)[:6]
        expected = (*day, second - second % 2)  # zip keeps seconds in twos
        findings.check(times == {expected}, f"every entry has the commit's time {expected}",
                       f"times {sorted(times)}")
    else:
        findings.check(len(times) == 1, "every entry has one fixed time", f"times {sorted(times)}")
    modes = {info.filename: (info.create_system, info.external_attr >> 16) for info in infos}
    regular = all(system == 3 and mode >> 12 == 0o10 for system, mode in modes.values())
    findings.check(regular, "every entry is a plain file with Unix attributes",
                   ", ".join(f"{name} {system}/{mode:o}" for name, (system, mode) in modes.items()))
    findings.check(all(info.compress_type == zipfile.ZIP_DEFLATED for info in infos),
                   "every entry is deflated")


def check_checksums(findings, archive):
    sums = archive.read("SHA256SUMS").decode("ascii", "replace")
    lines = sums.split("\n")
    pattern = re.compile(r"([0-9a-f]{64})  ((?:x86|x64)/Kolvar(?:Check)?\.exe)")
    matches = [pattern.fullmatch(line) for line in lines[:-1]]
    well_formed = lines[-1] == "" and len(matches) == 4 and all(matches)
    if not findings.check(well_formed, "SHA256SUMS: one '<sha256>  <arch>/<program>' line per program",
                          f"it reads {sums!r}"):
        return
    listed = {m.group(2): m.group(1) for m in matches}
    findings.check(sorted(listed) == ["x64/Kolvar.exe", "x64/KolvarCheck.exe", "x86/Kolvar.exe",
                                      "x86/KolvarCheck.exe"],
                   "SHA256SUMS names the four programs", f"it names {sorted(listed)}")
    for name, digest in sorted(listed.items()):
        actual = sha256(archive.read(name))
        findings.check(actual == digest, f"SHA256SUMS matches {name}", f"{name} is {actual}")

    # And as a user on Linux would check it, where the tool is there.
    if shutil.which("sha256sum"):
        with tempfile.TemporaryDirectory(prefix="kolvar-package-") as folder:
            archive.extractall(folder)
            run = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=folder,
                                 capture_output=True, text=True)
            findings.check(run.returncode == 0, "sha256sum -c SHA256SUMS passes on the unpacked zip",
                           (run.stdout + run.stderr).strip())


def check_programs(findings, archive, version):
    for arch, (machine, magic, built) in ARCHITECTURES.items():
        name = f"{arch}/Kolvar.exe"
        data = archive.read(name)
        header = pe_header(data)
        if not findings.check(header is not None, f"{name} is a PE program"):
            continue
        found_machine, stamp, found_magic, subsystem = header
        findings.check((found_machine, found_magic) == (machine, magic),
                       f"{name} is an {arch} program (machine {machine:#x}, magic {magic:#x})",
                       f"machine {found_machine:#x}, magic {found_magic:#x}")
        findings.check(subsystem == GUI_SUBSYSTEM, f"{name} is a GUI program", f"subsystem {subsystem}")
        findings.check(stamp == 0, f"{name} carries no link time", f"time stamp {stamp:#x}")
        findings.check(file_version(data) == version, f"{name} has file version {version}",
                       f"it has {file_version(data)}")
        same = built.is_file() and built.read_bytes() == data
        findings.check(same, f"{name} is the bytes of {built.relative_to(ROOT)}",
                       "missing" if not built.is_file() else "the bytes differ")


def check_guide(findings, archive, version):
    data = archive.read("README.txt")
    findings.check(all(byte < 0x80 for byte in data), "README.txt is plain ASCII")
    bare = data.replace(b"\r\n", b"").count(b"\n") + data.replace(b"\r\n", b"").count(b"\r")
    findings.check(data.endswith(b"\r\n") and bare == 0, "README.txt has Windows line ends only",
                   f"{bare} bare line ends")
    source = (ROOT / "docs/README.txt").read_text(encoding="ascii", errors="replace")
    expected = source.replace("@VERSION@", version).replace("\n", "\r\n").encode("ascii", "replace")
    findings.check(data == expected, f"README.txt is docs/README.txt for version {version}")
    findings.check(b"@VERSION@" not in data and version.encode() in data,
                   "README.txt names the version")


def build_info_fields(text):
    """{name: value} of BUILDINFO; a value on lines of its own is a list of them."""
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and isinstance(fields.get(name), list):
            fields[name].append(line[1:])
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip() or []
    return fields


def check_tool_packages(findings, fields):
    """Each tool of DEBIAN_TOOLS is named with its Debian package, which Debian-Packages lists."""
    tools = {line.split(":")[0]: line for line in fields.get("Tools", [])}
    packages = {entry.split(" ")[0].split(":")[0] for entry in fields.get("Debian-Packages", [])}
    for tool, package in DEBIAN_TOOLS.items():
        line = tools.get(tool, "")
        findings.check(line and "not from a Debian package" not in line and package in packages,
                       f"BUILDINFO names {tool}'s Debian package, {package}",
                       f"its line is {line!r}; Debian-Packages names {sorted(packages)}")


def check_build_info(findings, archive, version):
    text = archive.read("BUILDINFO").decode("utf-8", "replace")
    fields = build_info_fields(text)
    head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "HEAD"], capture_output=True,
                          text=True).stdout.strip()
    findings.check(fields.get("Commit") == head, f"BUILDINFO names the commit checked out, {head}",
                   f"it names {fields.get('Commit')!r}")
    findings.check(fields.get("Version") == version, f"BUILDINFO names version {version}",
                   f"it names {fields.get('Version')!r}")
    epoch = package_time()
    if epoch is not None:
        iso = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
        findings.check((fields.get("Source-Date-Epoch"), fields.get("Date")) == (str(epoch), iso),
                       f"BUILDINFO gives the package's time, {epoch} ({iso})",
                       f"it gives {fields.get('Source-Date-Epoch')!r} ({fields.get('Date')!r})")
    labels = {line.split(":")[0] for line in fields.get("Tools", [])}
    built_with = {Path(name).name for tree in ("win", "win64")
                  for name in (ROOT / "build" / tree / "tools.txt").read_text().split()}
    expected = built_with | {"python", "zlib"}
    findings.check(expected <= labels, "BUILDINFO gives the version of " + ", ".join(sorted(expected)),
                   f"it has none for {sorted(expected - labels)}")
    findings.check(len(fields.get("Debian-Packages", [])) > 0, "BUILDINFO lists Debian packages")
    check_tool_packages(findings, fields)
    findings.check(fields.get("System", "").startswith("Debian"), "BUILDINFO names the Debian release",
                   f"it names {fields.get('System')!r}")
    findings.check(f"git checkout --detach {head}" in fields.get("Rebuild", []),
                   "BUILDINFO's rebuild commands check out that commit", f"they are {fields.get('Rebuild')}")
    # Nothing of the machine that built it: the same tools anywhere give the same file.
    path = re.search(r"(^|\s)/\w\S*", text)
    findings.check(path is None, "BUILDINFO names no absolute path", path and path.group().strip())
    host = socket.gethostname()
    findings.check(re.search(rf"\b{re.escape(host)}\b", text) is None,
                   f"BUILDINFO does not name this machine, {host}")


def main():
    version = project_version()
    zip_path = ROOT / "dist" / f"Kolvar-{version}.zip"
    findings = Findings()
    print(f"Checking {zip_path}")
    if findings.check(zip_path.is_file(), f"dist/{zip_path.name} is there (version from project())",
                      "run 'make dist'"):
        check_zip_checksum(findings, zip_path)
        try:
            with zipfile.ZipFile(zip_path) as archive:
                check_layout(findings, archive, version)
                names = set(archive.namelist())
                if "SHA256SUMS" in names and {"x86/Kolvar.exe", "x64/Kolvar.exe"} <= names:
                    check_checksums(findings, archive)
                    check_programs(findings, archive, version)
                if "README.txt" in names:
                    check_guide(findings, archive, version)
                if "BUILDINFO" in names:
                    check_build_info(findings, archive, version)
                if "LICENSE" in names:
                    findings.check(archive.read("LICENSE") == (ROOT / "LICENSE").read_bytes(),
                                   "LICENSE is the checkout's LICENSE")
                for name in sorted(set(POLICY) & names):
                    source = ROOT / "resources" / name
                    findings.check(archive.read(name) == source.read_bytes(),
                                   f"{name} is the checkout's {source.relative_to(ROOT)}")
        except zipfile.BadZipFile as error:
            findings.check(False, "the zip reads", str(error))
    print(f"package: {findings.passed} passed, {findings.failed} failed")
    return 1 if findings.failed else 0


if __name__ == "__main__":
    sys.exit(main())
