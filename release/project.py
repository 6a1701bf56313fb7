"""What every generator of the release names alike: the version, the folders, the files' names.

Usage: import project; project.version(), project.zip_name(version), ...   (release/*.py)

The bottom layer of release/: it imports no other module of this folder,
so that every generator can take these from here and none has to import
another only for a name. The checkers take names from here too, and the
facts they check from tables of their own.
"""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DIST = ROOT / "dist"
LICENSE = ROOT / "LICENSE"
PROJECT_PAGE = "https://github.com/kolvar/kolvar"


def _publisher():
    """Who publishes Kolvar: the copyright holder LICENSE names ("the Kolvar
    authors", everyone whose work is in the source), as a name that opens a
    line ("The Kolvar authors"). LICENSE is the name's one home."""
    found = re.search(r"^Copyright \(c\) [\d, -]+ (.+)$", LICENSE.read_text(encoding="utf-8"), re.M)
    if not found:
        raise ValueError("LICENSE names no copyright holder")
    holder = found.group(1).strip()
    return holder[:1].upper() + holder[1:]


PUBLISHER = _publisher()
# The release's programs, by the folder each lies in inside the zip.
ARCHITECTURES = ("x86", "x64")
# What the signed release's files add to their names: a name never stands
# for two different files.
SIGNED = "-signed"
# The checksums of a release's files, in its zip and in its folder.
SUMS_NAME = "SHA256SUMS"
# The signed release's detached signature of them, beside them.
SUMS_SIGNATURE_NAME = SUMS_NAME + ".p7s"
# winget's name of the package, and the language of its one locale.
WINGET_IDENTIFIER = "Kolvar.Kolvar"
WINGET_LOCALE = "en-US"


class ProjectError(Exception):
    pass


def version():
    """The version from project(), as CMake wrote it for the 32-bit tree."""
    path = ROOT / "build/win/version.txt"
    if not path.is_file():
        raise ProjectError(f"{path.relative_to(ROOT)} is missing: run 'make build'")
    return path.read_text().strip()


def release_folder(signed=False):
    """Where each release's files lie: dist/, and the signed one in dist/signed/."""
    return DIST / "signed" if signed else DIST


def _signed(signed):
    return SIGNED if signed else ""


def zip_name(version, signed=False):
    return f"Kolvar-{version}{_signed(signed)}.zip"


def msi_name(version, arch, signed=False):
    return f"Kolvar-{version}-{arch}{_signed(signed)}.msi"


def msi_signature_name(version, arch):
    """The signed MSI's signature alone: attached to the MSI of the signed programs, it gives it."""
    return msi_name(version, arch) + ".p7s.pem"


def sbom_name(version, arch, signed=False):
    return f"Kolvar-{version}-{arch}{_signed(signed)}.cdx.json"


def manifest_names():
    """{kind: file name} of the winget manifest's three files and Scoop's one."""
    return {"version": f"{WINGET_IDENTIFIER}.yaml",
            "installer": f"{WINGET_IDENTIFIER}.installer.yaml",
            "defaultLocale": f"{WINGET_IDENTIFIER}.locale.{WINGET_LOCALE}.yaml",
            "scoop": "kolvar.json"}
