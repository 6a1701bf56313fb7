#!/usr/bin/env python3
"""Builds the installers: dist/Kolvar-<version>-x64.msi and Kolvar-<version>-x86.msi.

Usage: release/msi.py [--version VERSION] [--out FOLDER] [--programs FOLDER]   (make dist, after the zip)

Each MSI holds the program of its architecture, README.txt, LICENSE and
THIRD-PARTY-NOTICES.txt, taken out of the zip that release/dist.py made
(--programs takes the programs from FOLDER/x86/Kolvar.exe and
FOLDER/x64/Kolvar.exe instead: the signed ones, release/sign.py), and
registers Kolvar as a source of the Application event log. It installs per
machine into Program Files\\Kolvar (the 64-bit one into the 64-bit Program
Files), with no user interface needed. Every version of both architectures
shares one upgrade code, so one Kolvar is installed per machine: an MSI of
the same or a later version replaces the one installed, an older one is
refused with a message. Windows Installer compares only the first three
fields of a version, so each release raises one of those and keeps the
fourth at 0: a version whose fourth field is not 0 is refused here.

The same zip and tools give the same bytes: wixl runs under faketime at the
package's time (BUILDINFO's Source-Date-Epoch) on inputs that carry that time,
and the product and package codes, which wixl would pick at random, are
UUIDv5 names of the version, the architecture and the inputs' hashes.
--version builds the same files as another version (the upgrade tests use
it); --out writes elsewhere than dist/.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import uuid
import zipfile
from pathlib import Path
from xml.sax.saxutils import quoteattr

import project

ROOT = project.ROOT
WORK = ROOT / "build/msi"
# The one upgrade code of every Kolvar MSI, both architectures, every
# version: Windows Installer finds the installed Kolvar by it. Never change it.
UPGRADE_CODE = "{6F3D2A41-8C5E-4B7A-9D21-0E4C7B5A9F13}"
# The namespace of every code derived here (a UUIDv5 of the upgrade code).
NAMESPACE = uuid.uuid5(uuid.NAMESPACE_URL, UPGRADE_CODE)
DOWNGRADE_MESSAGE = ("A newer version of Kolvar is already installed. "
                     "Remove it first to install this older one.")
# Where Windows looks for an event source's messages; the program carries them.
EVENT_SOURCE_KEY = r"SYSTEM\CurrentControlSet\Services\EventLog\Application\Kolvar"
EVENT_TYPES = 7  # error, warning, information
# Architecture: (wixl's -a, the Program Files folder, whether components are 64-bit).
ARCHITECTURES = {"x64": ("x64", "ProgramFiles64Folder", True),
                 "x86": ("x86", "ProgramFilesFolder", False)}
# Installed file: the zip entry it comes from (the program's comes from <arch>/).
FILES = {"Kolvar.exe": "{arch}/Kolvar.exe", "README.txt": "README.txt", "LICENSE": "LICENSE",
         "THIRD-PARTY-NOTICES.txt": "THIRD-PARTY-NOTICES.txt"}


# The most each of a product version's three compared fields may hold, as
# Windows Installer's ProductVersion property gives them.
FIELD_LIMITS = (255, 255, 65535)


class MsiError(Exception):
    pass


def product_version(version):
    """VERSION as an MSI may carry it: three numbers within Windows Installer's limits, and a fourth, if any, of 0."""
    if not re.fullmatch(r"\d+(\.\d+){2,3}", version):
        raise MsiError(f"version {version!r} is not three or four numbers")
    fields = [int(field) for field in version.split(".")]
    for name, value, limit in zip(("first", "second", "third"), fields, FIELD_LIMITS):
        if value > limit:
            raise MsiError(f"version {version}: its {name} field is above {limit}, "
                           "the most Windows Installer takes there")
    if len(fields) == 4 and fields[3] != 0:
        compared = ".".join(str(field) for field in fields[:3])
        raise MsiError(f"version {version}: its fourth field must be 0. Windows Installer "
                       f"compares only the first three, so this MSI would count as {compared} "
                       "and replace, or be replaced by, any other build of that version. "
                       "Raise the third field instead (project() in CMakeLists.txt).")
    return version


def next_build(version):
    """The lowest version above VERSION that Windows Installer tells apart from it."""
    major, minor, build = (int(part) for part in version.split(".")[:3])
    return f"{major}.{minor}.{build + 1}"


def guid(*words):
    return "{" + str(uuid.uuid5(NAMESPACE, " ".join(words))).upper() + "}"


def zip_files(zip_path, arch, programs=None):
    """{installed name: bytes} out of the release zip; the program out of programs/ if given."""
    with zipfile.ZipFile(zip_path) as archive:
        files = {name: archive.read(entry.format(arch=arch)) for name, entry in FILES.items()}
    if programs is not None:
        files["Kolvar.exe"] = (Path(programs) / arch / "Kolvar.exe").read_bytes()
    return files


def package_time(zip_path):
    """The zip's time, as its BUILDINFO gives it."""
    with zipfile.ZipFile(zip_path) as archive:
        found = re.search(rb"^Source-Date-Epoch: (\d+)$", archive.read("BUILDINFO"), re.M)
    if not found:
        raise MsiError(f"{zip_path.name}'s BUILDINFO gives no Source-Date-Epoch")
    return int(found.group(1))


def inputs_hash(files):
    return hashlib.sha256("".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                                  for name, data in sorted(files.items())).encode()).hexdigest()


def wxs(version, arch, product_code, files):
    """The WiX source: one component per file and one for the event source."""
    _, program_files, win64 = ARCHITECTURES[arch]
    bits = ' Win64="yes"' if win64 else ""
    components = []
    for name in sorted(files):
        components.append(
            f'          <Component Id={quoteattr("c_" + name)} Guid="{guid("component", arch, name)}"{bits}>\n'
            f'            <File Id={quoteattr(name)} Name={quoteattr(name)} Source={quoteattr(name)} KeyPath="yes"/>\n'
            f'          </Component>\n')
    # The key goes with the component's last value: Windows Installer
    # removes a key it wrote once the key is empty.
    components.append(
        f'          <Component Id="c_EventSource" Guid="{guid("component", arch, "event source")}"{bits}>\n'
        f'            <RegistryKey Root="HKLM" Key={quoteattr(EVENT_SOURCE_KEY)}>\n'
        f'              <RegistryValue Name="EventMessageFile" Type="string" Value="[INSTALLFOLDER]Kolvar.exe" KeyPath="yes"/>\n'
        f'              <RegistryValue Name="TypesSupported" Type="integer" Value="{EVENT_TYPES}"/>\n'
        f'            </RegistryKey>\n'
        f'          </Component>\n')
    refs = "".join(f'      <ComponentRef Id={quoteattr("c_" + name)}/>\n' for name in sorted(files))
    return f'''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{product_code}" Name="Kolvar" Language="1033" Version="{version}"
           Manufacturer={quoteattr(project.PUBLISHER)} UpgradeCode="{UPGRADE_CODE}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"
             Description="Kolvar {version} ({arch})" Manufacturer={quoteattr(project.PUBLISHER)}
             Comments="Removes the one file named as its first argument, silently."/>
    <!-- The same or an older version (the other architecture's too) is
         removed before this one installs; a newer one stops it. Windows
         Installer compares three fields, and wixl drops IncludeMaximum: the
         first range ends below the next third field, so it holds every
         build of this version, which the fourth field's rule makes one
         release (its signed and unsigned MSIs, both architectures). -->
    <Upgrade Id="{UPGRADE_CODE}">
      <UpgradeVersion Minimum="0.0.0" IncludeMinimum="yes" Maximum="{next_build(version)}"
                      Property="KOLVAR_REPLACED"/>
      <UpgradeVersion Minimum="{version}" IncludeMinimum="no" OnlyDetect="yes"
                      Property="KOLVAR_NEWER_INSTALLED"/>
    </Upgrade>
    <Condition Message={quoteattr(DOWNGRADE_MESSAGE)}>NOT KOLVAR_NEWER_INSTALLED</Condition>
    <InstallExecuteSequence>
      <RemoveExistingProducts After="InstallValidate"/>
    </InstallExecuteSequence>
    <Media Id="1" Cabinet="kolvar.cab" EmbedCab="yes"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Property Id="ARPNOREPAIR" Value="1"/>
    <Property Id="ARPURLINFOABOUT" Value={quoteattr(project.PROJECT_PAGE)}/>
    <Property Id="ARPHELPLINK" Value={quoteattr(project.PROJECT_PAGE)}/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="{program_files}">
        <Directory Id="INSTALLFOLDER" Name="Kolvar">
{"".join(components)}        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Kolvar" Level="1">
{refs}      <ComponentRef Id="c_EventSource"/>
    </Feature>
  </Product>
</Wix>
'''


def msi_properties(path):
    """{name: value} of the MSI's Property table, read with msiinfo."""
    run = subprocess.run(["msiinfo", "export", str(path), "Property"], capture_output=True, text=True)
    if run.returncode != 0:
        raise MsiError(f"msiinfo cannot read {path}: {run.stderr.strip()}")
    rows = [line.split("\t", 1) for line in run.stdout.splitlines()[3:]]
    return {row[0]: row[1] for row in rows if len(row) == 2}


def package_code(path):
    run = subprocess.run(["msiinfo", "suminfo", str(path)], capture_output=True, text=True)
    found = re.search(r"^Revision number \(UUID\): (\{[0-9A-F-]{36}\})$", run.stdout, re.M)
    if not found:
        raise MsiError(f"msiinfo finds no package code in {path}: {run.stderr.strip()}")
    return found.group(1)


def build(version, arch, files, out, epoch, work=WORK):
    """Writes out/<msi_name> holding files ({installed name: bytes}); returns its path."""
    hashed = inputs_hash(files)
    product_code = guid("product", version, arch, hashed)
    folder = work / f"{version}-{arch}"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in files.items():
        (folder / name).write_bytes(data)
        # The cab keeps each file's time.
        os.utime(folder / name, (epoch, epoch))
    source = wxs(version, arch, product_code, files)
    (folder / "Kolvar.wxs").write_text(source)
    built = folder / "Kolvar.msi"
    # Frozen at the package's time, in UTC: wixl writes the clock's time.
    at = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(epoch))
    run = subprocess.run(["faketime", "-f", at, "wixl", "-a", ARCHITECTURES[arch][0],
                          "-o", built.name, "Kolvar.wxs"], cwd=folder, capture_output=True,
                         text=True, env={**os.environ, "TZ": "UTC"})
    # wixl can exit 0 without writing anything: its output is what counts.
    if run.returncode != 0 or not built.is_file() or built.stat().st_size == 0:
        raise MsiError(f"wixl wrote no {arch} MSI (exit code {run.returncode}):\n"
                       f"{(run.stdout + run.stderr).strip()}")
    found = msi_properties(built).get("ProductCode")
    if found != product_code:
        raise MsiError(f"the {arch} MSI has product code {found}, not {product_code}")

    # wixl ignores Package/@Id and writes a random package code into the
    # summary information, once, as text: put the derived one in its place.
    code = guid("package", version, arch, hashed, hashlib.sha256(source.encode()).hexdigest())
    data = built.read_bytes()
    random_code = package_code(built).encode()
    if data.count(random_code) != 1:
        raise MsiError(f"the {arch} MSI holds its package code {data.count(random_code)} times")
    built.write_bytes(data.replace(random_code, code.encode()))
    if package_code(built) != code:
        raise MsiError(f"the {arch} MSI did not take the package code {code}")
    target = out / project.msi_name(version, arch)
    built.replace(target)
    return target


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", help="the version to give the MSIs (default: project()'s)")
    parser.add_argument("--out", type=Path, default=project.release_folder(), help="the folder (default: dist/)")
    parser.add_argument("--programs", type=Path,
                        help="take <arch>/Kolvar.exe from this folder, not from the zip")
    args = parser.parse_args()
    release = project.version()
    version = product_version(args.version or release)
    zip_path = project.release_folder() / project.zip_name(release)
    if not zip_path.is_file():
        raise MsiError(f"{zip_path.relative_to(ROOT)} is missing: run 'make dist'")
    for tool in ("wixl", "faketime", "msiinfo"):
        if shutil.which(tool) is None:
            raise MsiError(f"{tool} is not installed: run 'make deps'")
    epoch = package_time(zip_path)
    args.out.mkdir(parents=True, exist_ok=True)
    for arch in ARCHITECTURES:
        files = zip_files(zip_path, arch, args.programs and args.programs.resolve())
        target = build(version, arch, files, args.out.resolve(), epoch)
        shown = target.relative_to(ROOT) if target.is_relative_to(ROOT) else target
        print(f"{shown}: product code {msi_properties(target)['ProductCode']}")


if __name__ == "__main__":
    try:
        main()
    except (MsiError, project.ProjectError, OSError) as error:
        print(f"msi: {error}", file=sys.stderr)
        sys.exit(1)
