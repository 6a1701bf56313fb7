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
and its SHA256SUMS (release/sums.py), signed with the same key and certificate
into SHA256SUMS.p7s beside it: a detached CMS signature, DER (the form
Windows' SignedCms decodes as read from the file), with no timestamp of its
own (openssl cms cannot add one). The signed zip's BUILDINFO and the output
name the signer, read from the certificate in the PKCS#12 file, and the
time-stamp authority that countersigned the programs. build/sign/ keeps each
program and MSI as signed before its timestamp, the MSIs before signing,
and the certificates it read.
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
import project
import sbom
import sums

ROOT = project.ROOT
WORK = ROOT / "build/sign"
ARCHITECTURES = project.ARCHITECTURES
# The programs signed in each architecture's folder, and where each is worked
# on under WORK/<arch>/ (Kolvar.exe at its top, where msi.py takes it from).
PROGRAMS = {"Kolvar.exe": ".", "KolvarCheck.exe": "check"}
SETTINGS = {
    "KOLVAR_SIGN_PKCS12": "the PKCS#12 file with the signing key and certificate",
    "KOLVAR_SIGN_PASSWORD_FILE": "a file holding that file's password",
    "KOLVAR_TIMESTAMP_URL": "the URL of an RFC 3161 time-stamp authority",
}
# OpenSSL's names of key types, as Windows names them.
KEY_TYPES = {"rsaEncryption": "RSA", "id-ecPublicKey": "ECC"}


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


def openssl(what, *args, stdin=None):
    run = subprocess.run(["openssl", *map(str, args)], input=stdin, capture_output=True)
    if run.returncode != 0:
        raise SignError(f"{what} failed:\n{(run.stdout + run.stderr).decode(errors='replace').strip()}")
    return run.stdout.decode()


def signer_fields(certificate, countersigned):
    """BUILDINFO's fields on who signed: the certificate (a PEM file), and the
    time-stamp authority whose token is in the signature countersigned (PEM)."""
    # Names as Windows shows them: most specific first, ", " between.
    names = ("-nameopt", "esc_2253,esc_ctrl,esc_msb,utf8,dump_nostr,dump_unknown,dump_der,"
             "sep_comma_plus_space,dn_rev,sname")
    read = openssl("reading the signing certificate", "x509", "-in", certificate, "-noout",
                   *names, "-subject", "-issuer", "-serial", "-fingerprint", "-sha256")
    read += openssl("reading the signing certificate", "x509", "-in", certificate, "-noout",
                    "-fingerprint", "-sha1", "-text")
    value = {key: re.search(rf"^{key}=(.*)$", read, re.M).group(1)
             for key in ("subject", "issuer", "serial", "sha256 Fingerprint", "sha1 Fingerprint")}
    algorithm = re.search(r"Public Key Algorithm: (\S+)", read).group(1)
    bits = re.search(r"Public-Key: [(](\d+) bit", read).group(1)
    key = f"{KEY_TYPES.get(algorithm, algorithm)} {bits} bits"
    # As Windows shows it: the DER bytes, with the 00 before a first byte
    # whose top bit is set, which OpenSSL leaves out.
    serial = value["serial"]
    if int(serial[0], 16) >= 8:
        serial = "00" + serial
    curve = re.search(r"ASN1 OID: (\S+)", read)
    if curve:
        key += f" ({curve.group(1)})"
    # The RFC 3161 token is the value of the signature's counter-signature
    # attribute: the SEQUENCE inside the SET that follows its OID.
    parsed = openssl("reading the timestamp", "asn1parse", "-inform", "PEM", "-in", countersigned)
    found = re.search(r"OBJECT +:1\.3\.6\.1\.4\.1\.311\.3\.3\.1\n *(\d+):d=\d+ +hl=(\d+) .*SET", parsed)
    if not found:
        raise SignError(f"{countersigned} holds no RFC 3161 timestamp")
    token, authority = countersigned.with_name("timestamp.der"), countersigned.with_name("timestamp.pem")
    openssl("reading the timestamp", "asn1parse", "-inform", "PEM", "-in", countersigned, "-noout",
            "-strparse", int(found.group(1)) + int(found.group(2)), "-out", token)
    # Not verified here (the authority's CA is the deployer's to trust): only its signer is read.
    openssl("reading the timestamp's signer", "cms", "-verify", "-noverify", "-inform", "DER",
            "-in", token, "-signer", authority, "-out", os.devnull)
    tsa = re.search(r"^subject=(.*)$", openssl("reading the time-stamp authority's certificate", "x509",
                                               "-in", authority, "-noout", *names, "-subject"), re.M)
    return [("Signer-Subject", value["subject"]),
            ("Signer-Issuer", value["issuer"]),
            ("Signer-Serial", serial),
            ("Signer-SHA256", value["sha256 Fingerprint"].replace(":", "")),
            ("Signer-SHA1", value["sha1 Fingerprint"].replace(":", "")),
            ("Signer-Key", key),
            ("Timestamp-Authority", tsa.group(1))]


def read_certificates(key, password):
    """The signing certificate and the chain in the PKCS#12 file, as PEM files in build/sign/."""
    certificate, chain = WORK / "signer.pem", WORK / "chain.pem"
    common = ("-in", key, "-passin", f"file:{password}", "-nokeys")
    certificate.write_text(openssl("reading KOLVAR_SIGN_PKCS12", "pkcs12", *common, "-clcerts"))
    chain.write_text(openssl("reading KOLVAR_SIGN_PKCS12", "pkcs12", *common, "-cacerts"))
    return certificate, chain


def sign_sums(folder, key, password, certificate, chain):
    """SHA256SUMS.p7s: SHA256SUMS's detached CMS signature, DER, with the chain."""
    # The key goes to openssl through a pipe, never to a file.
    private = openssl("reading the key of KOLVAR_SIGN_PKCS12", "pkcs12", "-in", key,
                      "-passin", f"file:{password}", "-nocerts", "-nodes").encode()
    # -binary: the bytes as they are, not turned into MIME's CRLF lines first.
    args = ["cms", "-sign", "-binary", "-md", "sha256", "-signer", certificate,
            "-inkey", "/dev/stdin", "-in", folder / sums.NAME,
            "-outform", "DER", "-out", folder / sums.SIGNATURE]
    if chain.read_text().strip():
        args += ["-certfile", chain]
    openssl(f"signing {sums.NAME}", *args, stdin=private)


def sign(name, program, signed, untimestamped, key, password, url, epoch):
    osslsigncode(f"signing {name}", "sign", "-pkcs12", key, "-readpass", password,
                 "-h", "sha256", "-time", str(epoch), "-in", program, "-out", untimestamped)
    osslsigncode(f"timestamping {name} at {url}", "add", "-ts", url,
                 "-in", untimestamped, "-out", signed)


def attach_commands(version):
    """BUILDINFO's Attach: after its Rebuild commands, the signed release from the rebuilt one.

    A <name> is that file of the signed release, as published."""
    commands = [f"python3 -m zipfile -e <{project.zip_name(version, signed=True)}> signed",
                "mkdir -p " + " ".join(f"attached/{arch}" for arch in ARCHITECTURES)]
    for arch in ARCHITECTURES:
        for program in PROGRAMS:
            commands += [f"osslsigncode attach-signature -sigin signed/{arch}/{program}.p7s.pem "
                         f"-in rebuilt/{arch}/{program} -out attached/{arch}/{program}",
                         f"cmp attached/{arch}/{program} signed/{arch}/{program}"]
    commands.append("release/msi.py --programs attached --out attached")
    for arch in msi.ARCHITECTURES:
        built, signed = project.msi_name(version, arch), project.msi_name(version, arch, signed=True)
        commands += [f"osslsigncode attach-signature -sigin <{project.msi_signature_name(version, arch)}> "
                     f"-in attached/{built} -out attached/{signed}",
                     f"cmp attached/{signed} <{signed}>"]
    return commands


def main():
    key = setting("KOLVAR_SIGN_PKCS12", is_file=True)
    password = setting("KOLVAR_SIGN_PASSWORD_FILE", is_file=True)
    url = setting("KOLVAR_TIMESTAMP_URL", is_file=False)
    for tool in ("osslsigncode", "openssl", "wixl", "faketime", "msiinfo"):
        if shutil.which(tool) is None:
            raise SignError(f"{tool} is not installed: run 'make deps'")
    version = project.version()
    unsigned = project.release_folder() / project.zip_name(version)
    if not unsigned.is_file():
        raise SignError(f"{unsigned.relative_to(ROOT)} is missing: run 'make dist'")
    folder = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else project.release_folder(signed=True)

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
    certificate, chain = read_certificates(key, password)
    signer = signer_fields(certificate, WORK / ARCHITECTURES[-1] / "Kolvar.exe.p7s.pem")
    files["BUILDINFO"] += dist.fields_text([("Signed-With", tool),
                                            ("Signing-Time", dist.iso_time(epoch)),
                                            *signer,
                                            ("Attach", attach_commands(version))]).encode()
    files["SHA256SUMS"] = dist.checksums(programs).encode("ascii")
    files.update(programs)
    # Its bills of materials name the signed programs' hashes.
    signed_programs = {arch: {name: programs[f"{arch}/{name}"] for name in PROGRAMS}
                       for arch in ARCHITECTURES}
    for arch in ARCHITECTURES:
        del files[project.sbom_name(version, arch)]
    files.update(sbom.zip_entries(version, signed_programs, epoch, signed=True))
    entries = [(name, data, 0o755 if name.endswith(".exe") else 0o644)
               for name, data in files.items()]
    dist.publish(folder / project.zip_name(version, signed=True), entries, epoch)

    # The MSIs install the signed programs: made from them, then signed.
    (WORK / "msi").mkdir()
    for arch in msi.ARCHITECTURES:
        installed = msi.zip_files(unsigned, arch, programs=WORK)
        installer = msi.build(version, arch, installed, WORK / "msi", epoch)
        name = installer.name
        untimestamped = WORK / "msi" / f"untimestamped-{name}"
        signed = folder / project.msi_name(version, arch, signed=True)
        sign(name, installer, signed, untimestamped, key, password, url, epoch)
        osslsigncode(f"extracting the signature of {signed.name}", "extract-signature", "-pem",
                     "-in", signed, "-out", folder / project.msi_signature_name(version, arch))
        print(f"  {dist.sha256(signed.read_bytes())}  {signed.name}")
    signed_zip = folder / project.zip_name(version, signed=True)
    sbom.publish(folder, version, signed_programs, epoch,
                 {arch: [signed_zip, folder / project.msi_name(version, arch, signed=True)]
                  for arch in ARCHITECTURES}, signed=True)
    manifests.write(version, folder, signed=True)
    sums.write(version, folder, signed=True)
    sign_sums(folder, key, password, certificate, chain)
    print(f"  {sums.SIGNATURE}, signed by (BUILDINFO):")
    print("".join(f"    {line}" for line in dist.fields_text(signer).splitlines(True)), end="")


if __name__ == "__main__":
    try:
        main()
    except (SignError, msi.MsiError, project.ProjectError, OSError) as error:
        print(f"sign: {error}", file=sys.stderr)
        sys.exit(1)
