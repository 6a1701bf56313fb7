#!/usr/bin/env python3
"""Signs the release: Kolvar-<version>-signed.zip and the signed MSIs beside the unsigned ones.

Usage: release/sign.py [FOLDER]   (make dist-signed; FOLDER gets the signed files, default dist/)
Needs: KOLVAR_SIGN_PKCS12         the key and certificate, a PKCS#12 file
       KOLVAR_SIGN_PASSWORD_FILE  a file holding its password
       KOLVAR_TIMESTAMP_URL       the RFC 3161 time-stamp authority

The unsigned zip does not change. Each program gets an Authenticode SHA-256
signature made by osslsigncode with the maintainer's key, whose signing time
is the package's time (BUILDINFO's Source-Date-Epoch), so that the same key
and commit give the same bytes; then an RFC 3161 timestamp is added. Beside
each signed program goes its signature with the timestamp,
<arch>/Kolvar.exe.p7s.pem (PEM: the one form that osslsigncode 2.5, Debian
12's, and later versions all read), which attached to the unsigned program
gives the signed one. The signed zip also holds SHA256SUMS of the signed
programs, README.txt, LICENSE, the Group Policy template (policy/), and the
unsigned zip's BUILDINFO followed by the signing tool and time. Each MSI in
dist/ is signed the same way, with the same time, into
Kolvar-<version>-<arch>-signed.msi, with its signature beside it,
Kolvar-<version>-<arch>.msi.p7s.pem, which attached to the unsigned MSI
gives the signed one. build/sign/ keeps each program and MSI as signed
before its timestamp.
"""
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import dist
import msi

ROOT = dist.ROOT
WORK = ROOT / "build/sign"
ARCHITECTURES = ["x86", "x64"]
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


def main():
    key = setting("KOLVAR_SIGN_PKCS12", is_file=True)
    password = setting("KOLVAR_SIGN_PASSWORD_FILE", is_file=True)
    url = setting("KOLVAR_TIMESTAMP_URL", is_file=False)
    if shutil.which("osslsigncode") is None:
        raise SignError("osslsigncode is not installed: run 'make deps'")
    version = dist.project_version()
    unsigned = dist.DIST / f"Kolvar-{version}.zip"
    if not unsigned.is_file():
        raise SignError(f"{unsigned.relative_to(ROOT)} is missing: run 'make dist'")
    folder = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else dist.DIST

    with zipfile.ZipFile(unsigned) as archive:
        files = {info.filename: archive.read(info) for info in archive.infolist()}
    epoch = int(re.search(rb"^Source-Date-Epoch: (\d+)$", files["BUILDINFO"], re.M).group(1))

    shutil.rmtree(WORK, ignore_errors=True)
    programs = {}
    for arch in ARCHITECTURES:
        name = f"{arch}/Kolvar.exe"
        (WORK / arch).mkdir(parents=True)
        program, untimestamped = WORK / arch / "unsigned.exe", WORK / arch / "untimestamped.exe"
        signed, signature = WORK / arch / "Kolvar.exe", WORK / arch / "Kolvar.exe.p7s.pem"
        program.write_bytes(files[name])
        sign(name, program, signed, untimestamped, key, password, url, epoch)
        osslsigncode(f"extracting the signature of {name}", "extract-signature", "-pem",
                     "-in", signed, "-out", signature)
        programs[name] = signed.read_bytes()
        files[name + ".p7s.pem"] = signature.read_bytes()

    tool = subprocess.run(["osslsigncode", "--version"], capture_output=True,
                          text=True).stdout.split(",")[0]
    # After the unsigned zip's Rebuild commands: the signed programs from the rebuilt ones.
    attach = [f"python3 -m zipfile -e <Kolvar-{version}-signed.zip> signed"]
    for arch in ARCHITECTURES:
        attach += [f"osslsigncode attach-signature -sigin signed/{arch}/Kolvar.exe.p7s.pem "
                   f"-in rebuilt/{arch}/Kolvar.exe -out {arch}-Kolvar.exe",
                   f"cmp {arch}-Kolvar.exe signed/{arch}/Kolvar.exe"]
    files["BUILDINFO"] += dist.fields_text([("Signed-With", tool),
                                            ("Signing-Time", dist.iso_time(epoch)),
                                            ("Attach", attach)]).encode()
    files["SHA256SUMS"] = dist.checksums(programs).encode("ascii")
    files.update(programs)
    entries = [(name, data, 0o755 if name.endswith(".exe") else 0o644)
               for name, data in files.items()]
    dist.publish(folder / f"Kolvar-{version}-signed.zip", entries, epoch)

    for arch in ARCHITECTURES:
        name = msi.msi_name(version, arch)
        installer = dist.DIST / name
        if not installer.is_file():
            raise SignError(f"dist/{name} is missing: run 'make dist'")
        (WORK / "msi").mkdir(exist_ok=True)
        untimestamped = WORK / "msi" / f"untimestamped-{name}"
        signed = folder / name.replace(".msi", "-signed.msi")
        sign(name, installer, signed, untimestamped, key, password, url, epoch)
        osslsigncode(f"extracting the signature of {name}", "extract-signature", "-pem",
                     "-in", signed, "-out", folder / f"{name}.p7s.pem")
        print(f"  {dist.sha256(signed.read_bytes())}  {signed.name}")


if __name__ == "__main__":
    try:
        main()
    except (SignError, dist.DistError, OSError) as error:
        print(f"sign: {error}", file=sys.stderr)
        sys.exit(1)
