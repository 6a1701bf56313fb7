#!/usr/bin/env python3
"""Packs the release: dist/Kolvar-<version>.zip and its checksum beside it.

Usage: release/dist.py   (make dist)

The zip holds both programs as `make build` leaves them (x86/ and x64/, each
with KolvarCheck.exe beside it), the
guide for people who start the program (docs/README.txt, with Windows line
ends), the Group Policy template (policy/), SHA256SUMS, LICENSE,
THIRD-PARTY-NOTICES.txt (release/notices.py), a bill of materials per
architecture (release/sbom.py) and BUILDINFO: the commit, its time, the
Debian release and the version of every tool that shapes the bytes
(release/build_tools.py), and the commands that build them again.
Built from the same commit with the same tools, it is the same bytes
wherever and whenever it is built: entries in name order, every one with
the commit's time (SOURCE_DATE_EPOCH when set) and fixed attributes.
"""
import hashlib
import os
import subprocess
import sys
import time
import zipfile

import build_tools
import linked
import notices
import project
import sbom

ROOT = project.ROOT
PROGRAMS = {"x86": ROOT / "build/win/Kolvar.exe", "x64": ROOT / "build/win64/Kolvar.exe"}
# KolvarCheck.exe, the deployers' companion, beside each program.
CHECKS = {"x86": ROOT / "build/win/KolvarCheck.exe", "x64": ROOT / "build/win64/KolvarCheck.exe"}
GUIDE = ROOT / "docs/README.txt"
# The Group Policy template as it lies in the source tree: {entry: file}.
POLICY = {f"policy/{name}": ROOT / "resources/policy" / name
          for name in ("Kolvar.admx", "en-US/Kolvar.adml")}
# Level 9 always, so the compressed bytes depend only on zlib's version.
COMPRESS_LEVEL = 9
UNIX = 3
REGULAR_FILE = 0o100000


class DistError(Exception):
    pass


def git(*args):
    try:
        return subprocess.run(["git", "-C", str(ROOT), *args], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as error:
        raise DistError(f"git {' '.join(args)} failed in {ROOT}: BUILDINFO names the commit "
                        f"it was built from ({error})") from error


def commit_time():
    return int(git("log", "-1", "--format=%ct"))


def source_date_epoch():
    """SOURCE_DATE_EPOCH if set, else the time of the commit checked out."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        if not given.isdigit():
            raise DistError(f"SOURCE_DATE_EPOCH is not a number of seconds: {given!r}")
        return int(given)
    return commit_time()


def iso_time(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


def zip_time(epoch):
    # A zip entry's time is a local date without a zone: write the UTC one, so
    # the machine's zone changes nothing. It counts seconds in twos and
    # cannot go before 1980.
    year, month, day, hour, minute, second = time.gmtime(epoch)[:6]
    return max((year, month, day, hour, minute, second - second % 2), (1980, 1, 1, 0, 0, 0))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def checksums(programs):
    """SHA256SUMS for {name: bytes}: one '<sha256>  <name>' line each, by name."""
    return "".join(f"{sha256(data)}  {name}\n" for name, data in sorted(programs.items()))


def debian_release():
    """The system's name as /etc/os-release gives it: 'Debian GNU/Linux 12 (bookworm)'."""
    try:
        fields = dict(line.rstrip("\n").split("=", 1) for line in open("/etc/os-release")
                      if "=" in line)
    except OSError:
        return "(unknown)"
    return fields.get("PRETTY_NAME", "(unknown)").strip("\"'")


def fields_text(fields):
    """'Name: value' lines; a list value goes on lines of its own, indented by one space."""
    return "".join(f"{name}: {value}\n" if isinstance(value, str)
                   else f"{name}:\n" + "".join(f" {line}\n" for line in value)
                   for name, value in fields)


def build_info(version, epoch):
    """BUILDINFO: what was built, from what, with which tools, and how to build it again."""
    commit = git("rev-parse", "HEAD")
    changed = git("status", "--porcelain") != ""
    if changed:
        print("dist: the checkout has uncommitted changes: BUILDINFO says so", file=sys.stderr)
    tools = build_tools.tools()
    packages = {tool.package for tool in tools} | build_tools.library_packages()
    packages |= {f"{found.package} {found.version}"
                 for components in linked.release_components().values() for found in components}
    versions = [f"{tool.label}: {tool.line}" + ("" if tool.package else " (not from a Debian package)")
                for tool in tools]
    packages.discard(None)
    # The packing time needs saying only when it is not the commit's own.
    make = "make dist" if epoch == commit_time() else f"SOURCE_DATE_EPOCH={epoch} make dist"
    rebuild = ["git clone <repository> kolvar && cd kolvar",
               f"git checkout --detach {commit}",
               make,
               f"python3 -m zipfile -e dist/{project.zip_name(version)} rebuilt",
               f"cmp rebuilt/SHA256SUMS <the SHA256SUMS of {project.zip_name(version)}>"]
    return fields_text([("Version", version), ("Commit", commit),
                        ("Uncommitted-Changes", "yes" if changed else "no"),
                        ("Date", iso_time(epoch)), ("Source-Date-Epoch", str(epoch)),
                        ("System", debian_release()), ("Tools", versions), ("Debian-Packages", sorted(packages)),
                        ("Rebuild", rebuild)])


def package_entries(version, epoch):
    """(name, bytes, mode) for each entry."""
    programs = {}
    for arch, path in PROGRAMS.items():
        if not path.is_file():
            raise DistError(f"{path.relative_to(ROOT)} is missing: run 'make build'")
        programs[f"{arch}/Kolvar.exe"] = path.read_bytes()
    checks = {}
    for arch, path in CHECKS.items():
        if not path.is_file():
            raise DistError(f"{path.relative_to(ROOT)} is missing: run 'make build'")
        checks[f"{arch}/KolvarCheck.exe"] = path.read_bytes()
    guide = GUIDE.read_text(encoding="ascii").replace("@VERSION@", version)
    entries = [("README.txt", guide.replace("\n", "\r\n").encode("ascii"), 0o644),
               (project.SUMS_NAME, checksums({**programs, **checks}).encode("ascii"), 0o644),
               ("LICENSE", project.LICENSE.read_bytes(), 0o644),
               (notices.NAME, notices.notices(linked.release_components()).encode("utf-8"), 0o644),
               ("BUILDINFO", build_info(version, epoch).encode("utf-8"), 0o644)]
    by_arch = {arch: {sbom.PROGRAM: programs[f"{arch}/{sbom.PROGRAM}"],
                      sbom.CHECK: checks[f"{arch}/{sbom.CHECK}"]} for arch in PROGRAMS}
    entries += [(name, data, 0o644) for name, data in sbom.zip_entries(version, by_arch, epoch)]
    entries += [(name, path.read_bytes(), 0o644) for name, path in POLICY.items()]
    entries += [(name, data, 0o755) for name, data in {**programs, **checks}.items()]
    return entries


def write_zip(path, entries, date_time):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, mode in sorted(entries):
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = UNIX
            info.external_attr = (REGULAR_FILE | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=COMPRESS_LEVEL)


def publish(zip_path, entries, epoch):
    """Writes the zip and its checksum beside it, and says so."""
    zip_path.parent.mkdir(parents=True, exist_ok=True)
    # Written beside and then renamed: a failed run leaves no half package.
    partial = zip_path.with_name(zip_path.name + ".partial")
    write_zip(partial, entries, zip_time(epoch))
    partial.replace(zip_path)
    sum_path = zip_path.with_name(zip_path.name + ".sha256")
    sum_path.write_text(f"{sha256(zip_path.read_bytes())}  {zip_path.name}\n")
    shown = zip_path.relative_to(ROOT) if zip_path.is_relative_to(ROOT) else zip_path
    print(f"{shown} and {sum_path.name}:")
    for line in dict((name, data) for name, data, _ in entries)[project.SUMS_NAME].decode().splitlines():
        print(f"  {line}")


def main():
    version = project.version()
    epoch = source_date_epoch()
    publish(project.release_folder() / project.zip_name(version), package_entries(version, epoch), epoch)


if __name__ == "__main__":
    try:
        main()
    except (DistError, project.ProjectError, build_tools.ToolError, linked.LinkError, notices.NoticeError,
            sbom.SbomError, OSError) as error:
        print(f"dist: {error}", file=sys.stderr)
        sys.exit(1)
