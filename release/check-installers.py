#!/usr/bin/env python3
"""Reads back a release's MSIs, winget and Scoop manifests and SHA256SUMS, and checks them.

Usage: release/check-installers.py [--signed] [FOLDER]   (make dist: dist/; make dist-signed: dist/signed/)

Each MSI, as msitools reads it: its architecture, folder, version, codes,
Apps & Features entry, upgrade rules, event-log source, time and files (the
bytes of the release zip's). Each manifest against its published schema
(from KOLVAR_SCHEMAS, default ../shared/schemas beside the checkout; where
the schemas or the Python modules that read them are absent, skipped with
the reason, and under CI a failure) and against the rules that tie the files
together: each hash is the SHA-256 of the release file it names, each
address lies under the download address (KOLVAR_DOWNLOAD_URL, else the
default docs/variables.md gives), each product code is that MSI's, each path
exists in the zip, the zip is a nested portable app. SHA256SUMS lists every
file of the release folder, rightly. The facts a wrong generator would get
wrong (the upgrade code and range, the folders, the event source, the
publisher, the downgrade message, winget's identifier, the address) are
written here, not taken from the generators; only the files' names come
from release/project.py. Prints every finding and exits 1 if any failed.
"""
import calendar
import hashlib
import importlib.util
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import uuid
import zipfile
from pathlib import Path

from findings import Findings
import project

ROOT = project.ROOT
SUMS = project.SUMS_NAME
SUMS_SIGNATURE = project.SUMS_SIGNATURE_NAME
SCHEMAS = Path(os.environ.get("KOLVAR_SCHEMAS") or ROOT.parent / "shared/schemas")
# The one upgrade code every Kolvar MSI has had since the first release:
# Windows Installer finds the installed Kolvar by it.
UPGRADE_CODE = "{6F3D2A41-8C5E-4B7A-9D21-0E4C7B5A9F13}"
INSTALL_FOLDERS = {"x64": "ProgramFiles64Folder", "x86": "ProgramFilesFolder"}
EVENT_SOURCE_KEY = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Kolvar\\"
PUBLISHER = "The Kolvar authors"
PROJECT_PAGE = "https://github.com/kolvar/kolvar"
DOWNGRADE_MESSAGE = ("A newer version of Kolvar is already installed. "
                     "Remove it first to install this older one.")
# winget's name of the package, which its users install it by.
IDENTIFIER = "Kolvar.Kolvar"
# What each MSI installs at the least, each the zip's entry of that name.
INSTALLED = {"Kolvar.exe", "README.txt", "LICENSE"}
# What a Scoop install must hold beside the program: the licences ask for
# their texts to travel with it (MIT's and the MinGW-w64 runtime's ZPL).
SCOOP_INSTALLED = {"LICENSE", "THIRD-PARTY-NOTICES.txt", "README.txt"}
VARIABLES = ROOT / "docs/variables.md"
SCHEMA_FILES = {"version": "manifest.version.1.10.0.json",
                "installer": "manifest.installer.1.10.0.json",
                "defaultLocale": "manifest.defaultLocale.1.10.0.json",
                "scoop": "scoop.schema.json"}
# Architecture: (summary information's platform, Windows Installer's 64-bit component bit).
PLATFORMS = {"x64": ("x64", 256), "x86": ("Intel", 0)}


def under_ci():
    """Whether a missing prerequisite fails here: tools/common.sh's rule, which every script follows."""
    return subprocess.run(["bash", "-c", 'source "$1" && under_ci', "under_ci",
                           str(ROOT / "tools/common.sh")]).returncode == 0


def documented_download_url():
    """The default download address, as docs/variables.md gives it."""
    row = next((line for line in VARIABLES.read_text().splitlines()
                if line.startswith("| `KOLVAR_DOWNLOAD_URL`")), "")
    found = re.search(r"\(default `([^`]+)`\)", row)
    return found.group(1) if found else None


def expected_download_url(version):
    given = os.environ.get("KOLVAR_DOWNLOAD_URL") or documented_download_url() or ""
    return given.replace("{version}", version)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def iso_time(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))


def next_build(version):
    """The lowest version above VERSION that Windows Installer tells apart: it compares three numbers."""
    major, minor, build = (int(part) for part in version.split(".")[:3])
    return f"{major}.{minor}.{build + 1}"


def msi_table(path, table):
    """The rows of an MSI table as lists of fields (msiinfo export)."""
    out = subprocess.run(["msiinfo", "export", str(path), table], capture_output=True, text=True)
    return [line.split("\t") for line in out.stdout.replace("\r", "").splitlines()[3:]]


def msi_properties(path):
    return {row[0]: row[1] for row in msi_table(path, "Property") if len(row) == 2}


def summary(path):
    out = subprocess.run(["msiinfo", "suminfo", str(path)], capture_output=True, text=True).stdout
    return dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)


def msi_time(text):
    """Seconds since 1970 of a time as msiinfo prints it (UTC: msi.py makes it so)."""
    try:
        return calendar.timegm(time.strptime(text, "%a %b %d %H:%M:%S %Y"))
    except ValueError:
        return None


def is_uuid5(text):
    try:
        return uuid.UUID(text.strip("{}")).version == 5 and text == text.upper()
    except ValueError:
        return False


def check_msi(findings, path, version, arch, zip_files, epoch):
    if not findings.check(path.is_file(), f"{path.name} is there", "run 'make dist'"):
        return None
    print(f"== {path.name}")
    props = msi_properties(path)
    expected = {"ProductName": "Kolvar", "ProductVersion": version, "ALLUSERS": "1",
                "UpgradeCode": UPGRADE_CODE, "Manufacturer": PUBLISHER,
                "ARPNOMODIFY": "1", "ARPNOREPAIR": "1", "ARPURLINFOABOUT": PROJECT_PAGE,
                "ARPHELPLINK": PROJECT_PAGE}
    wrong = {name: props.get(name) for name, value in expected.items() if props.get(name) != value}
    findings.check(not wrong, "per machine, the version, the upgrade code and the Apps & Features "
                   "entry (publisher, page, no modify, no repair)", f"found {wrong}")
    info = summary(path)
    platform, bit64 = PLATFORMS[arch]
    findings.check(info.get("Template") == f"{platform};1033", f"made for {platform}",
                   f"template {info.get('Template')}")
    codes = props.get("ProductCode", ""), info.get("Revision number (UUID)", "")
    findings.check(all(is_uuid5(code) for code in codes),
                   "the product and package codes are derived (UUIDv5), not random", f"{codes}")
    times = info.get("Created"), info.get("Last saved")
    findings.check(all(t and msi_time(t) == epoch for t in times),
                   f"made at the package's time ({iso_time(epoch)})", f"{times}")
    folders = {row[0]: row[1] for row in msi_table(path, "Directory")}
    program_files = INSTALL_FOLDERS[arch]
    findings.check(folders.get("INSTALLFOLDER") == program_files,
                   f"installs into {program_files}\\Kolvar", f"into {folders.get('INSTALLFOLDER')}")
    components = msi_table(path, "Component")
    findings.check(components and all(int(row[3]) & 256 == bit64 for row in components),
                   "every component is " + ("64-bit" if bit64 else "32-bit"),
                   f"attributes {[row[3] for row in components]}")
    registry = {(row[2], row[3]): row[4] for row in msi_table(path, "Registry") if row[1] == "2"}
    key = EVENT_SOURCE_KEY
    # Error, warning and information.
    findings.check(registry == {(key, "EventMessageFile"): "[INSTALLFOLDER]Kolvar.exe",
                                (key, "TypesSupported"): "#7"},
                   "registers the event-log source with the installed program, and nothing else",
                   f"{registry}")
    # Windows Installer compares the first three fields of a version only:
    # the fourth must stay 0, or two releases could count as one.
    fields = [int(field) for field in version.split(".")]
    findings.check(len(fields) == 3 or fields[3] == 0,
                   "the version's fourth field, which Windows Installer ignores, is 0",
                   f"version {version}")
    upgrades = {(row[1], row[2], row[4]) for row in msi_table(path, "Upgrade")
                if row[0] == UPGRADE_CODE}
    # Attributes: 256 includes VersionMin, 2 only detects. wixl drops 512
    # (include VersionMax), so the range ends below the next third field.
    findings.check(upgrades == {("0.0.0", next_build(version), "256"), (version, "", "2")},
                   "replaces every older and same version, detects a newer one", f"{upgrades}")
    conditions = msi_table(path, "LaunchCondition")
    findings.check(conditions == [["NOT KOLVAR_NEWER_INSTALLED", DOWNGRADE_MESSAGE]],
                   "refuses to install over a newer version, saying so", f"{conditions}")
    with tempfile.TemporaryDirectory(prefix="kolvar-msi-") as folder:
        subprocess.run(["msiextract", "-C", folder, str(path)], capture_output=True)
        found = {p.name: p.read_bytes() for p in Path(folder).rglob("*") if p.is_file()}
    entry = {name: f"{arch}/{name}" if name.endswith(".exe") else name for name in found}
    differing = sorted(name for name in found if found[name] != zip_files.get(entry[name]))
    findings.check(INSTALLED <= set(found) and not differing,
                   f"holds {', '.join(sorted(INSTALLED))}, each the bytes of the zip's "
                   f"({arch}/Kolvar.exe for the program)",
                   f"it holds {sorted(found)}, differing from the zip: {differing}")
    return props.get("ProductCode")


def read_manifest(path):
    text = path.read_text()
    if path.suffix == ".json":
        return json.loads(text)
    import yaml
    return yaml.safe_load(text)


def check_schemas(findings, folder, files, schemas=None):
    schemas = schemas or SCHEMAS
    what = "the manifests against their schemas"
    missing = None
    # The winget manifests are YAML.
    if importlib.util.find_spec("jsonschema") is None or importlib.util.find_spec("yaml") is None:
        missing = "python3-jsonschema or python3-yaml is not installed (make deps)"
    elif not all((schemas / name).is_file() for name in SCHEMA_FILES.values()):
        missing = f"{schemas} does not hold {', '.join(SCHEMA_FILES.values())} (KOLVAR_SCHEMAS)"
    if missing:
        if under_ci():
            findings.check(False, what, f"{missing}, and CI has them")
        else:
            findings.skip(what, missing)
        return
    import jsonschema
    for kind, name in files.items():
        schema = json.loads((schemas / SCHEMA_FILES[kind]).read_text())
        errors = [f"{'/'.join(map(str, e.path))}: {e.message}" for e in
                  jsonschema.Draft7Validator(schema).iter_errors(read_manifest(folder / name))]
        findings.check(not errors, f"{name} passes {SCHEMA_FILES[kind]}", "; ".join(errors[:5]))


def file_name(url):
    """The release file a download address names."""
    return url.rsplit("/", 1)[-1]


def hash_matches(folder, url, digest):
    path = folder / file_name(url)
    return path.is_file() and sha256(path.read_bytes()) == digest.lower()


def check_rules(findings, folder, version, files, product_codes, zip_names, signed=False):
    try:
        loaded = {kind: read_manifest(folder / name) for kind, name in files.items()}
    except ImportError:
        findings.skip("the manifests' own rules", "python3-yaml is not installed (make deps)")
        return
    heads = {(m["PackageIdentifier"], m["PackageVersion"])
             for kind, m in loaded.items() if kind != "scoop"}
    findings.check(heads == {(IDENTIFIER, version)},
                   f"the winget files name {IDENTIFIER} {version}", f"{heads}")
    installers = loaded["installer"]["Installers"]
    base = expected_download_url(version)
    suffix = "-signed" if signed else ""
    urls = [e["InstallerUrl"] for e in installers]
    urls += [e.get("url", "") for e in loaded["scoop"].get("architecture", {}).values()]
    findings.check(all(url.startswith(base + "/") for url in urls),
                   f"every address lies under {base}/", f"{sorted(set(urls))}")
    for entry in installers:
        arch, kind, url = entry["Architecture"], entry["InstallerType"], entry["InstallerUrl"]
        what = f"winget {arch} {kind}"
        findings.check(hash_matches(folder, url, entry["InstallerSha256"]),
                       f"{what}: the hash is the SHA-256 of {file_name(url)}", url)
        if kind == "msi":
            findings.check(file_name(url) == f"Kolvar-{version}-{arch}{suffix}.msi"
                           and entry["ProductCode"] == product_codes.get(arch)
                           and entry.get("Scope") == "machine"
                           and entry["AppsAndFeaturesEntries"] == [
                               {"ProductCode": product_codes.get(arch),
                                "UpgradeCode": UPGRADE_CODE}],
                           f"{what}: the MSI of {arch}, per machine, with its product code "
                           "and the upgrade code", f"{entry}")
        else:
            paths = [f["RelativeFilePath"] for f in entry.get("NestedInstallerFiles", [])]
            findings.check(kind == "zip" and file_name(url) == f"Kolvar-{version}{suffix}.zip"
                           and entry.get("NestedInstallerType") == "portable"
                           and paths == [f"{arch}\\Kolvar.exe"]
                           and paths[0].replace("\\", "/") in zip_names,
                           f"{what}: a portable app, the zip's {arch}\\Kolvar.exe", f"{entry}")
    kinds = sorted((e["Architecture"], e["InstallerType"]) for e in installers)
    findings.check(kinds == [("x64", "msi"), ("x64", "zip"), ("x86", "msi"), ("x86", "zip")],
                   "winget: an MSI and the zip for each architecture", f"{kinds}")
    scoop = loaded["scoop"]
    architectures = scoop.get("architecture", {})
    findings.check(scoop.get("version") == version and set(architectures) == {"64bit", "32bit"},
                   f"Scoop: version {version}, a 64bit and a 32bit entry", f"{scoop}")
    for name, arch in (("64bit", "x64"), ("32bit", "x86")):
        entry = architectures.get(name, {})
        findings.check(file_name(entry.get("url", "")) == f"Kolvar-{version}{suffix}.zip"
                       and hash_matches(folder, entry.get("url", ""), entry.get("hash", "")),
                       f"Scoop {name}: the zip, with its hash", f"{entry}")
        # Scoop installs what lies under extract_dir (the whole zip without one).
        root = entry.get("extract_dir", scoop.get("extract_dir", ""))
        root = f"{root.strip('/')}/" if root else ""
        installed = {n.removeprefix(root) for n in zip_names if n.startswith(root)}
        bins = entry.get("bin", scoop.get("bin"))
        findings.check(bins == [[f"{arch}\\Kolvar.exe", "Kolvar"]] and f"{arch}/Kolvar.exe" in installed,
                       f"Scoop {name}: its shim, Kolvar, starts {arch}\\Kolvar.exe", f"bin {bins}, root {root!r}")
        findings.check(SCOOP_INSTALLED <= installed,
                       f"Scoop {name}: installs {', '.join(sorted(SCOOP_INSTALLED))} with the program",
                       f"it installs {sorted(installed)}")


def check_sums(findings, folder, names, signed=False):
    """SHA256SUMS lists every file of the folder, with its hash, and at least names.

    The signed release's SHA256SUMS.p7s, its signature, cannot be among them."""
    path = folder / SUMS
    if not findings.check(path.is_file(), f"{SUMS} is there", "run 'make dist'"):
        return
    listed = dict(reversed(line.split("  ", 1)) for line in path.read_text().splitlines())
    unlisted = {SUMS, SUMS_SIGNATURE} if signed else {SUMS}
    present = {p.name for p in folder.iterdir() if p.is_file() and p.name not in unlisted}
    findings.check(set(listed) == present and set(names) <= present,
                   f"{SUMS} lists every file of the release, {', '.join(sorted(names))} among them",
                   f"it lists {sorted(listed)}; the folder holds {sorted(present)}")
    wrong = sorted(name for name, digest in listed.items()
                   if not (folder / name).is_file()
                   or sha256((folder / name).read_bytes()) != digest)
    findings.check(not wrong, f"{SUMS} gives each file's SHA-256", f"wrong for {wrong}")


def check_names_apart(findings, folder, names, other):
    """No name a download address takes stands for another file in the other release."""
    shared = sorted(name for name in names if (other / name).exists())
    findings.check(not shared, f"no file of this release has its name in {other.name}/",
                   f"both hold {shared}")


def main():
    args = sys.argv[1:]
    signed = args[:1] == ["--signed"]
    args = args[1:] if signed else args
    folder = Path(args[0]).resolve() if args else project.release_folder(signed)
    try:
        version = project.version()
    except project.ProjectError as error:
        sys.exit(f"check-installers: {error}")
    zip_path = folder / project.zip_name(version, signed)
    if not zip_path.is_file():
        sys.exit(f"check-installers: {zip_path} is missing: run 'make dist'")
    with zipfile.ZipFile(zip_path) as archive:
        zip_files = {name: archive.read(name) for name in archive.namelist()}
        epoch = int(re.search(rb"^Source-Date-Epoch: (\d+)$", zip_files["BUILDINFO"], re.M).group(1))
    findings = Findings()
    print(f"Checking the MSIs, the manifests and {SUMS} in {folder}")
    msi_names = {arch: project.msi_name(version, arch, signed) for arch in INSTALL_FOLDERS}
    codes = {arch: check_msi(findings, folder / name, version, arch, zip_files, epoch)
             for arch, name in msi_names.items()}
    findings.check(len(set(codes.values())) == 2, "each MSI has a product code of its own", f"{codes}")
    print("== The manifests")
    files = project.manifest_names()
    present = [name for name in files.values() if (folder / name).is_file()]
    if findings.check(len(present) == len(files), "the winget and Scoop manifests are there",
                      f"only {present}"):
        check_schemas(findings, folder, files)
        check_rules(findings, folder, version, files, codes, set(zip_files), signed)
    print(f"== {SUMS}")
    check_sums(findings, folder, [zip_path.name, *msi_names.values(), *files.values()], signed)
    if signed:
        check_names_apart(findings, folder, [zip_path.name, *msi_names.values()],
                          project.release_folder())
    print(f"installers: {findings.passed} passed, {findings.failed} failed, {findings.skipped} skipped")
    return 1 if findings.failed else 0


if __name__ == "__main__":
    sys.exit(main())
