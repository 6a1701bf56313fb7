#!/usr/bin/env python3
"""Signs the release: dist/signed/, the programs, the MSIs made from them, their manifests.

Usage: release/sign.py [FOLDER]   (make dist-signed; FOLDER gets the signed release, default dist/signed/)
Needs: KOLVAR_SIGN_PKCS12         the key and certificate, a PKCS#12 file
       KOLVAR_SIGN_PASSWORD_FILE  a file holding its password
       KOLVAR_TIMESTAMP_URL       the RFC 3161 time-stamp authority

The unsigned release in dist/ does not change. Each program gets an
Authenticode SHA-256 signature made by osslsigncode with the maintainer's
key, whose signing time is the package's time (BUILDINFO's
Source-Date-Epoch), so that the same key and commit give the same bytes;
then an RFC 3161 timestamp is added. Beside each signed program goes its
signature with the timestamp, <arch>/Kolvar.exe.p7s.pem (PEM: the one form
that osslsigncode 2.5, Debian 12's, and later versions all read), which
attached to the unsigned program gives the signed one. The signed zip,
Kolvar-<version>-signed.zip, also holds SHA256SUMS of the signed programs,
README.txt, LICENSE, THIRD-PARTY-NOTICES.txt, the Group Policy template
(policy/), bills of materials naming the signed programs (release/sbom.py),
and the unsigned zip's BUILDINFO followed by the signing tool and time and
the commands that attach the signatures (Attach). Then an MSI per
architecture is made from the signed programs (release/msi.py) and signed
the same way, with the same time, into Kolvar-<version>-<arch>-signed.msi,
its signature beside it, Kolvar-<version>-<arch>.msi.p7s.pem, which attached
to an MSI made from the signed programs gives the signed one. Last come the
signed release's winget and Scoop manifests (release/manifests.py), naming
the signed files, its bills of materials naming the signed zip and MSIs too,
and its SHA256SUMS (release/sums.py). build/sign/ keeps each program and MSI
as signed before its timestamp, and the MSIs before signing.
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import dist
import manifests
import msi
import sbom
import sums

ROOT = dist.ROOT
WORK = ROOT / "build/sign"
ARCHITECTURES = ["x86", "x64"]
# The programs signed in each architecture's folder, and where each is worked
# on under WORK/<arch>/ (Kolvar.exe at its top, where msi.py takes it from).
PROGRAMS = {"Kolvar.exe": ".", "KolvarCheck.exe": "check"}
SETTINGS = {
    "KOLVAR_SIGN_PKCS12": "the PKCS#12 file with the signing key and certificate",
    "KOLVAR_SIGN_PASSWORD_FILE": "a file holding that file's password",
    "KOLVAR_TIMESTAMP_URL": "the URL of an RFC 3161 time-stamp authority",
}


class SignError(Exception):
    pass


def setting(name, is_file):
    value = os.environ.get(name, "")
    if not value:
        raise SignError(f"{name} is not set: it names {SETTINGS[name]}")
    if is_file:
        path = Path(value).resolve()
        if not path.is_file():
            raise SignError(f"{name}: {value} is not a file")
        # A key or its password kept in the checkout is one 'git add' away from
        # being published.
        if path.is_relative_to(ROOT):
            raise SignError(f"{name}: {value} is inside the checkout; keep it elsewhere")
    return value


def osslsigncode(what, *args):
    run = subprocess.run(["osslsigncode", *args], capture_output=True, text=True)
    if run.returncode != 0:
        raise SignError(f"{what} failed:\n{(run.stdout + run.stderr).strip()}")


def sign(name, program, signed, untimestamped, key, password, url, epoch):
    osslsigncode(f"signing {name}", "sign", "-pkcs12", key, "-readpass", password,
                 "-h", "sha256", "-time", str(epoch), "-in", program, "-out", untimestamped)
    osslsigncode(f"timestamping {name} at {url}", "add", "-ts", url,
                 "-in", untimestamped, "-out", signed)


def attach_commands(version):
    """BUILDINFO's Attach: after its Rebuild commands, the signed release from the rebuilt one.

    A <name> is that file of the signed release, as published."""
    commands = [f"python3 -m zipfile -e <{dist.zip_name(version, signed=True)}> signed",
                "mkdir -p " + " ".join(f"attached/{arch}" for arch in ARCHITECTURES)]
    for arch in ARCHITECTURES:
        for program in PROGRAMS:
            commands += [f"osslsigncode attach-signature -sigin signed/{arch}/{program}.p7s.pem "
                         f"-in rebuilt/{arch}/{program} -out attached/{arch}/{program}",
                         f"cmp attached/{arch}/{program} signed/{arch}/{program}"]
    commands.append("release/msi.py --programs attached --out attached")
    for arch in msi.ARCHITECTURES:
        built, signed = msi.msi_name(version, arch), msi.msi_name(version, arch, signed=True)
        commands += [f"osslsigncode attach-signature -sigin <{msi.msi_signature_name(version, arch)}> "
                     f"-in attached/{built} -out attached/{signed}",
                     f"cmp attached/{signed} <{signed}>"]
    return commands


def main():
    key = setting("KOLVAR_SIGN_PKCS12", is_file=True)
    password = setting("KOLVAR_SIGN_PASSWORD_FILE", is_file=True)
    url = setting("KOLVAR_TIMESTAMP_URL", is_file=False)
    for tool in ("osslsigncode", "wixl", "faketime", "msiinfo"):
        if shutil.which(tool) is None:
            raise SignError(f"{tool} is not installed: run 'make deps'")
    version = dist.project_version()
    unsigned = dist.release_folder() / dist.zip_name(version)
    if not unsigned.is_file():
        raise SignError(f"{unsigned.relative_to(ROOT)} is missing: run 'make dist'")
    folder = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else dist.release_folder(signed=True)

    with zipfile.ZipFile(unsigned) as archive:
        files = {info.filename: archive.read(info) for info in archive.infolist()}
    epoch = int(re.search(rb"^Source-Date-Epoch: (\d+)$", files["BUILDINFO"], re.M).group(1))

    shutil.rmtree(WORK, ignore_errors=True)
    programs = {}
    for arch in ARCHITECTURES:
        for file_name, work in PROGRAMS.items():
            name = f"{arch}/{file_name}"
            (WORK / arch / work).mkdir(parents=True)
            program = WORK / arch / work / "unsigned.exe"
            untimestamped = WORK / arch / work / "untimestamped.exe"
            signed, signature = WORK / arch / work / file_name, WORK / arch / work / f"{file_name}.p7s.pem"
            program.write_bytes(files[name])
            sign(name, program, signed, untimestamped, key, password, url, epoch)
            osslsigncode(f"extracting the signature of {name}", "extract-signature", "-pem",
                         "-in", signed, "-out", signature)
            programs[name] = signed.read_bytes()
            files[name + ".p7s.pem"] = signature.read_bytes()

    tool = subprocess.run(["osslsigncode", "--version"], capture_output=True,
                          text=True).stdout.split(",")[0]
    files["BUILDINFO"] += dist.fields_text([("Signed-With", tool),
                                            ("Signing-Time", dist.iso_time(epoch)),
                                            ("Attach", attach_commands(version))]).encode()
    files["SHA256SUMS"] = dist.checksums(programs).encode("ascii")
    files.update(programs)
    # Its bills of materials name the signed programs' hashes.
    signed_programs = {arch: programs[f"{arch}/Kolvar.exe"] for arch in ARCHITECTURES}
    for arch in ARCHITECTURES:
        del files[sbom.sbom_name(version, arch)]
    files.update(sbom.zip_entries(version, signed_programs, epoch, signed=True))
    entries = [(name, data, 0o755 if name.endswith(".exe") else 0o644)
               for name, data in files.items()]
    dist.publish(folder / dist.zip_name(version, signed=True), entries, epoch)

    # The MSIs install the signed programs: made from them, then signed.
    (WORK / "msi").mkdir()
    for arch in msi.ARCHITECTURES:
        installed = msi.zip_files(unsigned, arch, programs=WORK)
        installer = msi.build(version, arch, installed, WORK / "msi", epoch)
        name = installer.name
        untimestamped = WORK / "msi" / f"untimestamped-{name}"
        signed = folder / msi.msi_name(version, arch, signed=True)
        sign(name, installer, signed, untimestamped, key, password, url, epoch)
        osslsigncode(f"extracting the signature of {signed.name}", "extract-signature", "-pem",
                     "-in", signed, "-out", folder / msi.msi_signature_name(version, arch))
        print(f"  {dist.sha256(signed.read_bytes())}  {signed.name}")
    signed_zip = folder / dist.zip_name(version, signed=True)
    sbom.publish(folder, version, signed_programs, epoch,
                 {arch: [signed_zip, folder / msi.msi_name(version, arch, signed=True)]
                  for arch in ARCHITECTURES}, signed=True)
    manifests.write(version, folder, signed=True)
    sums.write(version, folder, signed=True)


if __name__ == "__main__":
    try:
        main()
    except (SignError, msi.MsiError, dist.DistError, OSError) as error:
        print(f"sign: {error}", file=sys.stderr)
        sys.exit(1)
