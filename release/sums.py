#!/usr/bin/env python3
"""Writes a release's SHA256SUMS: the SHA-256 of every file the release publishes.

Usage: release/sums.py [--signed]   (make dist: dist/; make dist-signed: dist/signed/)

The files are the ones published() names, each in the release's folder;
`sha256sum -c SHA256SUMS` there checks them all.
"""
import sys

import dist
import project

NAME = project.SUMS_NAME
# The signed release's signature of it, beside it (release/sign.py).
SIGNATURE = project.SUMS_SIGNATURE_NAME


def published(version, signed=False):
    """The names of the files the release publishes, but SHA256SUMS itself."""
    names = [project.zip_name(version, signed), project.zip_name(version, signed) + ".sha256"]
    names += [project.msi_name(version, arch, signed) for arch in project.ARCHITECTURES]
    if signed:
        names += [project.msi_signature_name(version, arch) for arch in project.ARCHITECTURES]
    names += [project.sbom_name(version, arch, signed) for arch in project.ARCHITECTURES]
    names += project.manifest_names().values()
    return sorted(names)


def write(version, folder, signed=False):
    files = {name: (folder / name).read_bytes() for name in published(version, signed)}
    (folder / NAME).write_text(dist.checksums(files))


def main():
    signed = sys.argv[1:] == ["--signed"]
    write(project.version(), project.release_folder(signed), signed)


if __name__ == "__main__":
    try:
        main()
    except (project.ProjectError, OSError) as error:
        print(f"sums: {error}", file=sys.stderr)
        sys.exit(1)
