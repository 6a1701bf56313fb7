#!/usr/bin/env python3
"""Feeds the release checkers small fixtures, broken one way each, and prints what they find.

Usage: tests/shell/release_checkers.py FIXTURE_FOLDER CASE   (release-checkers.bats)

"release" makes a small release in FIXTURE_FOLDER with the real generators
(stand-in programs, both MSIs, the manifests, SHA256SUMS); every other case
reads it, changes one thing in a copy, and runs the checker's own functions
on it. Each prints the checker's lines, then "failed N skipped N".
"""
import importlib.machinery
import io
import os
import shutil
import sys
import types
import zipfile
from contextlib import redirect_stdout
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(CHECKOUT / "release"))

import dist  # noqa: E402
import findings  # noqa: E402
import manifests  # noqa: E402
import msi  # noqa: E402
import project  # noqa: E402
import sums  # noqa: E402

VERSION = "1.0.0.0"
EPOCH = 1767225600  # 2026-01-01
# Stand-ins: the checkers compare bytes, they do not run them.
PROGRAMS = {"x64/Kolvar.exe": b"MZ x64 program", "x86/Kolvar.exe": b"MZ x86 program",
            "x64/KolvarCheck.exe": b"MZ x64 check", "x86/KolvarCheck.exe": b"MZ x86 check"}
ZIP_FILES = {"BUILDINFO": f"Source-Date-Epoch: {EPOCH}\n".encode(), "LICENSE": b"licence\n",
             "README.txt": b"guide\r\n", "THIRD-PARTY-NOTICES.txt": b"notices\r\n",
             "SHA256SUMS": dist.checksums(PROGRAMS).encode(),
             **PROGRAMS}


# What a wrong msi.py would change, by the case's name.
GENERATOR_FAULTS = {
    "upgrade-code": lambda: setattr(msi, "UPGRADE_CODE", "{00000000-0000-4000-8000-000000000000}"),
    # A range that ends at the fourth field, which Windows Installer ignores.
    "upgrade-range-fourth": lambda: setattr(msi, "next_build", lambda version: version[:-1] + "1"),
    "install-folder": lambda: msi.ARCHITECTURES.update(x64=("x64", "ProgramFilesFolder", True)),
    "event-source": lambda: setattr(msi, "EVENT_SOURCE_KEY", msi.EVENT_SOURCE_KEY + "Events"),
    # A range that stops at this version, leaving it out.
    "upgrade-range": lambda: setattr(msi, "next_build", lambda version: version),
    "downgrade-message": lambda: setattr(msi, "DOWNGRADE_MESSAGE", "A newer version is installed."),
}


def load(script):
    """A release script whose name is no Python module's, as a module."""
    loader = importlib.machinery.SourceFileLoader(script.replace("-", "_").removesuffix(".py"),
                                                  str(CHECKOUT / "release" / script))
    module = types.ModuleType(loader.name)
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


def make_release(folder):
    folder.mkdir(parents=True, exist_ok=True)
    entries = [(name, data, 0o644) for name, data in ZIP_FILES.items()]
    with redirect_stdout(io.StringIO()):
        dist.publish(folder / project.zip_name(VERSION), entries, EPOCH)
    for arch in msi.ARCHITECTURES:
        msi.build(VERSION, arch, msi.zip_files(folder / project.zip_name(VERSION), arch), folder, EPOCH,
                  work=folder.parent / "msi-work")
    for arch in msi.ARCHITECTURES:  # stand-ins: release/check-sbom.py reads the real ones
        (folder / project.sbom_name(VERSION, arch)).write_text("{}\n")
    manifests.write(VERSION, folder)
    sums.write(VERSION, folder)


def copy_of(release, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(release, work)
    return work


def check_all(found, checker, folder):
    """check-installers' checks of every file in folder."""
    codes = {arch: checker.check_msi(found, folder / project.msi_name(VERSION, arch), VERSION, arch,
                                     ZIP_FILES, EPOCH) for arch in checker.INSTALL_FOLDERS}
    files = project.manifest_names()
    checker.check_schemas(found, folder, files)
    checker.check_rules(found, folder, VERSION, files, codes, set(ZIP_FILES))
    checker.check_sums(found, folder, [project.zip_name(VERSION)])


def flip_byte(path, offset=0):
    data = bytearray(path.read_bytes())
    data[offset] ^= 0xFF
    path.write_bytes(bytes(data))


def run_case(case, root):
    release, work = root / "release", root / f"work-{case}"
    found = findings.Findings()
    installers = load("check-installers.py")
    if case == "release":
        make_release(release)
    elif case == "whole":
        check_all(found, installers, release)
    elif case in GENERATOR_FAULTS:
        # A generator gone wrong: its MSI must not pass, though the checker
        # runs beside the very tables that went wrong.
        folder = copy_of(release, work)
        GENERATOR_FAULTS[case]()
        msi.build(VERSION, "x64", msi.zip_files(folder / project.zip_name(VERSION), "x64"), folder, EPOCH,
                  work=root / "msi-work")
        installers.check_msi(found, folder / project.msi_name(VERSION, "x64"), VERSION, "x64",
                             ZIP_FILES, EPOCH)
    elif case == "fourth-field":
        # A release whose version Windows Installer could not tell from 1.0.0.0's.
        folder, version = copy_of(release, work), "1.0.0.1"
        path = msi.build(version, "x64", msi.zip_files(folder / project.zip_name(VERSION), "x64"),
                         folder, EPOCH, work=root / "msi-work")
        installers.check_msi(found, path, version, "x64", ZIP_FILES, EPOCH)
    elif case == "download-url":
        # A generator whose default address lost its "v".
        folder = copy_of(release, work)
        os.environ.pop("KOLVAR_DOWNLOAD_URL", None)
        manifests.DOWNLOAD_URL = manifests.DOWNLOAD_URL.replace("/v{version}", "/{version}")
        manifests.write(VERSION, folder)
        codes = {arch: msi.msi_properties(folder / project.msi_name(VERSION, arch))["ProductCode"]
                 for arch in msi.ARCHITECTURES}
        installers.check_rules(found, folder, VERSION, project.manifest_names(), codes,
                               set(ZIP_FILES))
    elif case == "schema":
        folder = copy_of(release, work)
        name = project.manifest_names()["version"]
        text = (folder / name).read_text()
        (folder / name).write_text(text.replace("PackageVersion:", "PackageVersionTypo:"))
        installers.check_schemas(found, folder, project.manifest_names())
    elif case == "schema-folder":
        installers.check_schemas(found, release, project.manifest_names(),
                                 schemas=root / "no-schemas-here")
    elif case == "sums":
        folder = copy_of(release, work)
        flip_byte(folder / project.msi_name(VERSION, "x86"), 1000)
        installers.check_sums(found, folder, [project.zip_name(VERSION)])
    elif case == "sums-unlisted":
        folder = copy_of(release, work)
        (folder / "stray.txt").write_text("published but not listed\n")
        installers.check_sums(found, folder, [project.zip_name(VERSION)])
    elif case == "sums-signature":
        # SHA256SUMS cannot list its own signature: only the signed release
        # may hold one unlisted.
        folder = copy_of(release, work)
        (folder / "SHA256SUMS.p7s").write_bytes(b"a signature of SHA256SUMS")
        installers.check_sums(found, folder, [project.zip_name(VERSION)])
        installers.check_sums(found, folder, [project.zip_name(VERSION)], signed=True)
    elif case == "package-sums":
        # check-package: a zip whose SHA256SUMS is wrong for one program.
        package = load("check-package.py")
        path = work / "package.zip"
        work.mkdir(parents=True, exist_ok=True)
        listed = dist.checksums({**PROGRAMS, "x64/Kolvar.exe": b"another program"})
        with zipfile.ZipFile(path, "w") as archive:
            for name, data in {**PROGRAMS, "SHA256SUMS": listed.encode()}.items():
                archive.writestr(name, data)
        with zipfile.ZipFile(path) as archive:
            package.check_checksums(found, archive)
    elif case == "package-zlib":
        # check-package: BUILDINFO as the tool table gives it when zlib's
        # package is lost, and as it is.
        package = load("check-package.py")
        for zlib, packages in (("1.2.13 (not from a Debian package)", ["cmake 3.25.1-1"]),
                               ("1.2.13", ["cmake 3.25.1-1", "zlib1g:amd64 1:1.2.13.dfsg-1"])):
            text = f"Tools:\n cmake: cmake version 3.25.1\n zlib: {zlib}\nDebian-Packages:\n"
            package.check_tool_packages(found, package.build_info_fields(
                text + "".join(f" {entry}\n" for entry in packages)))
    elif case == "findings":
        found.check(True, "a check that passes")
        found.check(False, "a check that fails", "as it should here")
        found.skip("a check that cannot run", "as it should here")
    else:
        sys.exit(f"release_checkers: no case {case!r}")
    print(f"passed {found.passed} failed {found.failed} skipped {found.skipped}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[2])
    run_case(sys.argv[2], Path(sys.argv[1]))
