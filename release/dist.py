#!/usr/bin/env python3
"""Packs the release: dist/Kolvar-<version>.zip and its checksum beside it.

The zip holds both programs as `make build` leaves them (x86/ and x64/), the
guide for people who start the program (docs/README.txt, with Windows line
ends) and SHA256SUMS. Built from the same commit, it is the same bytes
wherever and whenever it is built: entries in a fixed order, every one with
the commit's time (SOURCE_DATE_EPOCH when set) and fixed attributes.
"""
import hashlib
import os
import subprocess
import sys
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROGRAMS = {"x86": ROOT / "build/win/Kolvar.exe", "x64": ROOT / "build/win64/Kolvar.exe"}
GUIDE = ROOT / "docs/README.txt"
DIST = ROOT / "dist"
# Level 9 always, so the compressed bytes depend only on zlib's version.
COMPRESS_LEVEL = 9
UNIX = 3
REGULAR_FILE = 0o100000


class DistError(Exception):
    pass


def project_version():
    """The version from project(), as CMake wrote it for the 32-bit tree."""
    path = ROOT / "build/win/version.txt"
    if not path.is_file():
        raise DistError(f"{path.relative_to(ROOT)} is missing: run 'make build'")
    return path.read_text().strip()


def source_date_epoch():
    """SOURCE_DATE_EPOCH if set, else the time of the commit checked out."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        if not given.isdigit():
            raise DistError(f"SOURCE_DATE_EPOCH is not a number of seconds: {given!r}")
        return int(given)
    try:
        out = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"],
                             check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise DistError(f"no commit time from git ({error}): set SOURCE_DATE_EPOCH") from error
    return int(out.strip())


def zip_time(epoch):
    # A zip entry's time is a local date without a zone: write the UTC one, so
    # the machine's zone changes nothing. It counts seconds in twos and
    # cannot go before 1980.
    year, month, day, hour, minute, second = time.gmtime(epoch)[:6]
    return max((year, month, day, hour, minute, second - second % 2), (1980, 1, 1, 0, 0, 0))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def package_entries(version):
    """(name, bytes, mode) for each entry, in the order the zip holds them."""
    programs = {}
    for arch, path in PROGRAMS.items():
        if not path.is_file():
            raise DistError(f"{path.relative_to(ROOT)} is missing: run 'make build'")
        programs[f"{arch}/Kolvar.exe"] = path.read_bytes()
    guide = GUIDE.read_text(encoding="ascii").replace("@VERSION@", version)
    sums = "".join(f"{sha256(data)}  {name}\n" for name, data in sorted(programs.items()))
    entries = [("README.txt", guide.replace("\n", "\r\n").encode("ascii"), 0o644),
               ("SHA256SUMS", sums.encode("ascii"), 0o644)]
    entries += [(name, data, 0o755) for name, data in sorted(programs.items())]
    return entries


def write_zip(path, entries, date_time):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = UNIX
            info.external_attr = (REGULAR_FILE | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=COMPRESS_LEVEL)


def main():
    version = project_version()
    entries = package_entries(version)
    DIST.mkdir(exist_ok=True)
    zip_path = DIST / f"Kolvar-{version}.zip"
    # Written beside and then renamed: a failed run leaves no half package.
    partial = zip_path.with_name(zip_path.name + ".partial")
    write_zip(partial, entries, zip_time(source_date_epoch()))
    partial.replace(zip_path)
    sum_path = zip_path.with_name(zip_path.name + ".sha256")
    sum_path.write_text(f"{sha256(zip_path.read_bytes())}  {zip_path.name}\n")
    print(f"dist: {zip_path.relative_to(ROOT)} and {sum_path.name}")
    for line in entries[1][1].decode("ascii").splitlines():
        print(f"  {line}")


if __name__ == "__main__":
    try:
        main()
    except DistError as error:
        print(f"dist: {error}", file=sys.stderr)
        sys.exit(1)
