#!/usr/bin/env python3
"""Reads back the MSIs and the winget and Scoop manifests in dist/ and checks them.

Usage: release/check-installers.py   (make dist)

Each MSI, as msitools reads it: its architecture, folder, version, codes,
Apps & Features entry, upgrade rules, event-log source, time and files (the
zip's bytes). Each manifest against its published schema (from
../shared/schemas beside the checkout: skipped, with the reason, where the
schemas or the Python modules that read them are absent) and against the
rules that tie the files together: each hash is the SHA-256 of the dist/ file
it names, each product code is that MSI's, each path exists in the zip, the
zip is a nested portable app. Prints every finding and exits 1 if any failed.
"""
import calendar
import importlib.util
import json
import re
import subprocess
import sys
import tempfile
import time
import uuid
import zipfile
from pathlib import Path

import dist
from findings import Findings
import manifests
import msi

ROOT = dist.ROOT
SCHEMAS = ROOT.parent / "shared/schemas"
SCHEMA_FILES = {"version": "manifest.version.1.10.0.json",
                "installer": "manifest.installer.1.10.0.json",
                "defaultLocale": "manifest.defaultLocale.1.10.0.json",
                "scoop": "scoop.schema.json"}
# Architecture: (summary information's platform, Windows Installer's 64-bit component bit).
PLATFORMS = {"x64": ("x64", 256), "x86": ("Intel", 0)}


def msi_table(path, table):
    """The rows of an MSI table as lists of fields (msiinfo export)."""
    out = subprocess.run(["msiinfo", "export", str(path), table], capture_output=True, text=True)
    return [line.split("\t") for line in out.stdout.replace("\r", "").splitlines()[3:]]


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


def check_msi(findings, version, arch, zip_files, epoch):
    path = dist.DIST / msi.msi_name(version, arch)
    if not findings.check(path.is_file(), f"dist/{path.name} is there", "run 'make dist'"):
        return None
    print(f"== {path.name}")
    props = msi.msi_properties(path)
    expected = {"ProductName": "Kolvar", "ProductVersion": version, "ALLUSERS": "1",
                "UpgradeCode": msi.UPGRADE_CODE, "Manufacturer": msi.PUBLISHER,
                "ARPNOMODIFY": "1", "ARPNOREPAIR": "1", "ARPURLINFOABOUT": msi.PROJECT_PAGE,
                "ARPHELPLINK": msi.PROJECT_PAGE}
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
                   f"made at the package's time ({dist.iso_time(epoch)})", f"{times}")
    folders = {row[0]: row[1] for row in msi_table(path, "Directory")}
    program_files = msi.ARCHITECTURES[arch][1]
    findings.check(folders.get("INSTALLFOLDER") == program_files,
                   f"installs into {program_files}\\Kolvar", f"into {folders.get('INSTALLFOLDER')}")
    components = msi_table(path, "Component")
    findings.check(components and all(int(row[3]) & 256 == bit64 for row in components),
                   "every component is " + ("64-bit" if bit64 else "32-bit"),
                   f"attributes {[row[3] for row in components]}")
    registry = {(row[2], row[3]): row[4] for row in msi_table(path, "Registry") if row[1] == "2"}
    key = msi.EVENT_SOURCE_KEY + "\\"
    findings.check(registry == {(key, "EventMessageFile"): "[INSTALLFOLDER]Kolvar.exe",
                                (key, "TypesSupported"): f"#{msi.EVENT_TYPES}"},
                   "registers the event-log source with the installed program, and nothing else",
                   f"{registry}")
    upgrades = {(row[1], row[2], row[4]) for row in msi_table(path, "Upgrade")
                if row[0] == msi.UPGRADE_CODE}
    # Attributes: 256 includes the minimum, 2 only detects.
    findings.check(upgrades == {("0.0.0", msi.next_build(version), "256"), (version, "", "2")},
                   "replaces every older and same version, detects a newer one", f"{upgrades}")
    conditions = msi_table(path, "LaunchCondition")
    findings.check(conditions == [["NOT KOLVAR_NEWER_INSTALLED", msi.DOWNGRADE_MESSAGE]],
                   "refuses to install over a newer version, saying so", f"{conditions}")
    with tempfile.TemporaryDirectory(prefix="kolvar-msi-") as folder:
        subprocess.run(["msiextract", "-C", folder, str(path)], capture_output=True)
        found = {p.name: p.read_bytes() for p in Path(folder).rglob("*") if p.is_file()}
    expected_files = {name: zip_files[entry.format(arch=arch)] for name, entry in msi.FILES.items()}
    findings.check(found == expected_files, "holds exactly the zip's " + ", ".join(
        entry.format(arch=arch) for entry in msi.FILES.values()),
        f"it holds {sorted(found)}, differing: "
        f"{sorted(n for n in found if found[n] != expected_files.get(n))}")
    return props.get("ProductCode")


def read_manifest(path):
    text = path.read_text()
    if path.suffix == ".json":
        return json.loads(text)
    import yaml
    return yaml.safe_load(text)


def check_schemas(findings, files):
    try:
        import jsonschema
    except ImportError:
        jsonschema = None
    # The winget manifests are YAML.
    if jsonschema is None or importlib.util.find_spec("yaml") is None:
        findings.skip("the manifests against their schemas", "python3-jsonschema or python3-yaml "
                      "is not installed (make deps)")
        return
    if not SCHEMAS.is_dir():
        findings.skip("the manifests against their schemas", f"{SCHEMAS} is absent")
        return
    for kind, name in files.items():
        schema = json.loads((SCHEMAS / SCHEMA_FILES[kind]).read_text())
        errors = [f"{'/'.join(map(str, e.path))}: {e.message}" for e in
                  jsonschema.Draft7Validator(schema).iter_errors(read_manifest(dist.DIST / name))]
        findings.check(not errors, f"{name} passes {SCHEMA_FILES[kind]}", "; ".join(errors[:5]))


def dist_file(url):
    """The dist/ file a download address names."""
    return dist.DIST / url.rsplit("/", 1)[-1]


def hash_matches(url, digest):
    path = dist_file(url)
    return path.is_file() and dist.sha256(path.read_bytes()) == digest.lower()


def check_rules(findings, version, files, product_codes, zip_names):
    try:
        loaded = {kind: read_manifest(dist.DIST / name) for kind, name in files.items()}
    except ImportError:
        findings.skip("the manifests' own rules", "python3-yaml is not installed (make deps)")
        return
    heads = {(m["PackageIdentifier"], m["PackageVersion"])
             for kind, m in loaded.items() if kind != "scoop"}
    findings.check(heads == {(manifests.IDENTIFIER, version)},
                   f"the winget files name {manifests.IDENTIFIER} {version}", f"{heads}")
    installers = loaded["installer"]["Installers"]
    base = manifests.download_url(version)
    for entry in installers:
        arch, kind, url = entry["Architecture"], entry["InstallerType"], entry["InstallerUrl"]
        what = f"winget {arch} {kind}"
        findings.check(url.startswith(base + "/") and hash_matches(url, entry["InstallerSha256"]),
                       f"{what}: the hash is the SHA-256 of dist/{dist_file(url).name}", url)
        if kind == "msi":
            findings.check(dist_file(url).name == msi.msi_name(version, arch)
                           and entry["ProductCode"] == product_codes.get(arch)
                           and entry.get("Scope") == "machine"
                           and entry["AppsAndFeaturesEntries"] == [
                               {"ProductCode": product_codes.get(arch),
                                "UpgradeCode": msi.UPGRADE_CODE}],
                           f"{what}: the MSI of {arch}, per machine, with its product code "
                           "and the upgrade code", f"{entry}")
        else:
            paths = [f["RelativeFilePath"] for f in entry.get("NestedInstallerFiles", [])]
            findings.check(kind == "zip" and entry.get("NestedInstallerType") == "portable"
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
        findings.check(entry.get("extract_dir") == arch and f"{arch}/{scoop.get('bin')}" in zip_names
                       and hash_matches(entry.get("url", ""), entry.get("hash", "")),
                       f"Scoop {name}: the zip's hash, and {arch}/Kolvar.exe in it", f"{entry}")


def main():
    version = dist.project_version()
    zip_path = dist.DIST / f"Kolvar-{version}.zip"
    if not zip_path.is_file():
        sys.exit(f"check-installers: dist/{zip_path.name} is missing: run 'make dist'")
    with zipfile.ZipFile(zip_path) as archive:
        zip_files = {name: archive.read(name) for name in archive.namelist()}
        epoch = int(re.search(rb"^Source-Date-Epoch: (\d+)$", zip_files["BUILDINFO"], re.M).group(1))
    findings = Findings()
    print("Checking the MSIs and the manifests in dist/")
    codes = {arch: check_msi(findings, version, arch, zip_files, epoch) for arch in msi.ARCHITECTURES}
    findings.check(len(set(codes.values())) == 2, "each MSI has a product code of its own", f"{codes}")
    print("== The manifests")
    files = manifests.file_names(version)
    present = [name for name in files.values() if (dist.DIST / name).is_file()]
    if findings.check(len(present) == len(files), "the winget and Scoop manifests are there",
                      f"only {present}"):
        check_schemas(findings, files)
        check_rules(findings, version, files, codes, set(zip_files))
    print(f"installers: {findings.passed} passed, {findings.failed} failed, {findings.skipped} skipped")
    return 1 if findings.failed else 0


if __name__ == "__main__":
    sys.exit(main())
