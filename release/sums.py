#!/usr/bin/env python3
"""Writes a release's SHA256SUMS: the SHA-256 of every file the release publishes.

Usage: release/sums.py [--signed]   (make dist: dist/; make dist-signed: dist/signed/)

The files are the ones published() names, each in the release's folder;
`sha256sum -c SHA256SUMS` there checks them all.
"""
import sys

import dist
import manifests
import msi
import sbom

NAME = "SHA256SUMS"
# The signed release's signature of it, beside it (release/sign.py).
SIGNATURE = NAME + ".p7s"


def published(version, signed=False):
    """The names of the files the release publishes, but SHA256SUMS itself."""
    names = [dist.zip_name(version, signed), dist.zip_name(version, signed) + ".sha256"]
    names += [msi.msi_name(version, arch, signed) for arch in msi.ARCHITECTURES]
    if signed:
        names += [msi.msi_signature_name(version, arch) for arch in msi.ARCHITECTURES]
    names += [sbom.sbom_name(version, arch, signed) for arch in msi.ARCHITECTURES]
    names += manifests.file_names(version).values()
    return sorted(names)


def write(version, folder, signed=False):
    files = {name: (folder / name).read_bytes() for name in published(version, signed)}
    (folder / NAME).write_text(dist.checksums(files))


def main():
    signed = sys.argv[1:] == ["--signed"]
    write(dist.project_version(), dist.release_folder(signed), signed)


if __name__ == "__main__":
    try:
        main()
    except (dist.DistError, OSError) as error:
        print(f"sums: {error}", file=sys.stderr)
        sys.exit(1)
