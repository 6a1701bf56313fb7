#!/usr/bin/env python3
"""Writes the package managers' manifests of a release's files: winget and Scoop.

Usage: release/manifests.py [--signed] [FOLDER]   (make dist, after the MSIs; make dist-signed)

FOLDER is the release's (default: dist/, or dist/signed/ with --signed,
whose manifests name the signed zip and MSIs).

winget: a multi-file manifest, schema 1.10.0, in three files beside the
release: Kolvar.Kolvar.yaml (the version), Kolvar.Kolvar.installer.yaml and
Kolvar.Kolvar.locale.en-US.yaml. Its installers are both MSIs (per machine,
with their product code and the upgrade code) and the zip as a portable app,
the program of each architecture inside it. Scoop: kolvar.json, the whole
zip (the licence, the notices and the guide with the programs), a 64bit and
a 32bit entry whose shim, Kolvar, starts that architecture's program. Every hash is computed here from the file it
names, which is downloaded from KOLVAR_DOWNLOAD_URL ({version} stands for
the version; default: the project page's release of that version).
"""
import hashlib
import json
import os
import re
import sys
import time
from pathlib import Path

import msi
import project

ROOT = project.ROOT
IDENTIFIER = project.WINGET_IDENTIFIER
MANIFEST_VERSION = "1.10.0"
LOCALE = project.WINGET_LOCALE
DOWNLOAD_URL = f"{project.PROJECT_PAGE}/releases/download/v{{version}}"
SHORT_DESCRIPTION = "Removes the one file named as its first argument, read-only or not, silently."
DESCRIPTION = ("Kolvar removes the one file named as its first command-line argument, "
               "read-only or not, and shows nothing while it does so: no window, no console, "
               "no message. Made for shortcuts, scripts, scheduled tasks and installers.")
# Scoop's names of the architectures.
SCOOP_ARCHITECTURES = {"x64": "64bit", "x86": "32bit"}


def copyright_line():
    return next(line for line in project.LICENSE.read_text().splitlines() if line.startswith("Copyright"))


def download_url(version):
    return os.environ.get("KOLVAR_DOWNLOAD_URL", DOWNLOAD_URL).replace("{version}", version)


PLAIN = re.compile(r"[A-Za-z][\w .,/()+-]*")


def yaml_scalar(value):
    if isinstance(value, str) and PLAIN.fullmatch(value) and not value.endswith(" "):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    return json.dumps(value)  # a double-quoted YAML string is a JSON string


def yaml_lines(value, indent=""):
    """Block-style YAML for dicts, lists of dicts and scalars."""
    lines = []
    if isinstance(value, dict):
        for key, item in value.items():
            if isinstance(item, (dict, list)):
                lines.append(f"{indent}{key}:")
                lines += yaml_lines(item, indent if isinstance(item, list) else indent + "  ")
            else:
                lines.append(f"{indent}{key}: {yaml_scalar(item)}")
    else:
        for item in value:
            if not isinstance(item, (dict, list)):
                lines.append(f"{indent}- {yaml_scalar(item)}")
                continue
            inner = yaml_lines(item, indent + "  ")
            lines.append(f"{indent}- {inner[0].lstrip()}")
            lines += inner[1:]
    return lines


def yaml_file(kind, fields):
    header = (f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}."
              f"{MANIFEST_VERSION}.schema.json\n\n")
    fields = {**fields, "ManifestType": kind, "ManifestVersion": MANIFEST_VERSION}
    return header + "\n".join(yaml_lines(fields)) + "\n"


def manifests(version, folder, epoch, signed=False):
    """{file name: text} of the four manifests, for the release files in folder."""
    url = download_url(version)
    zip_name = project.zip_name(version, signed)
    msi_names = {arch: project.msi_name(version, arch, signed) for arch in msi.ARCHITECTURES}
    digest = {name: hashlib.sha256((folder / name).read_bytes()).hexdigest()
              for name in [zip_name, *msi_names.values()]}
    head = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    installers = []
    for arch, name in msi_names.items():
        code = msi.msi_properties(folder / name)["ProductCode"]
        installers.append({"Architecture": arch, "InstallerType": "msi", "Scope": "machine",
                           "InstallerUrl": f"{url}/{name}",
                           "InstallerSha256": digest[name].upper(), "ProductCode": code,
                           "AppsAndFeaturesEntries": [{"ProductCode": code,
                                                       "UpgradeCode": msi.UPGRADE_CODE}]})
    for arch in msi.ARCHITECTURES:
        installers.append({"Architecture": arch, "InstallerType": "zip",
                           "NestedInstallerType": "portable",
                           "NestedInstallerFiles": [{"RelativeFilePath": f"{arch}\\Kolvar.exe",
                                                     "PortableCommandAlias": "kolvar"}],
                           "InstallerUrl": f"{url}/{zip_name}",
                           "InstallerSha256": digest[zip_name].upper()})
    names = project.manifest_names()
    # The whole zip, so that the licence, the notices and the guide come with the
    # program; the shim, Kolvar, starts the program of the machine's architecture.
    scoop = {"version": version, "description": SHORT_DESCRIPTION, "homepage": project.PROJECT_PAGE,
             "license": "MIT",
             "architecture": {SCOOP_ARCHITECTURES[arch]: {"url": f"{url}/{zip_name}",
                                                          "hash": digest[zip_name],
                                                          "bin": [[f"{arch}\\Kolvar.exe", "Kolvar"]]}
                              for arch in msi.ARCHITECTURES}}
    return {
        names["version"]: yaml_file("version", {**head, "DefaultLocale": LOCALE}),
        names["installer"]: yaml_file("installer", {
            **head, "MinimumOSVersion": "10.0.0.0", "InstallModes": ["silent"],
            "UpgradeBehavior": "install",
            "ReleaseDate": time.strftime("%Y-%m-%d", time.gmtime(epoch)),
            "Installers": installers}),
        names["defaultLocale"]: yaml_file("defaultLocale", {
            **head, "PackageLocale": LOCALE, "Publisher": project.PUBLISHER,
            "PublisherUrl": project.PROJECT_PAGE, "PackageName": "Kolvar",
            "PackageUrl": project.PROJECT_PAGE, "License": "MIT",
            "Copyright": copyright_line(),
            "ShortDescription": SHORT_DESCRIPTION, "Description": DESCRIPTION,
            "Moniker": "kolvar", "Tags": ["delete", "file", "read-only", "silent"]}),
        names["scoop"]: json.dumps(scoop, indent=4) + "\n",
    }


def write(version, folder, signed=False):
    """Writes the manifests of the release in folder; returns their names."""
    epoch = msi.package_time(folder / project.zip_name(version, signed))
    texts = manifests(version, folder, epoch, signed)
    for name, text in texts.items():
        (folder / name).write_text(text)
    return list(texts)


def main():
    args = sys.argv[1:]
    signed = args[:1] == ["--signed"]
    args = args[1:] if signed else args
    folder = Path(args[0]).resolve() if args else project.release_folder(signed)
    for name in write(project.version(), folder, signed):
        print(name)


if __name__ == "__main__":
    try:
        main()
    except (msi.MsiError, project.ProjectError, OSError, KeyError) as error:
        print(f"manifests: {error}", file=sys.stderr)
        sys.exit(1)
