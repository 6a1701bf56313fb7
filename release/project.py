"""What every file of a release says alike: the project's page, its publisher, and the mark in the signed release's names.

Usage: import project; project.PROJECT_PAGE, project.SIGNED, project.publisher()   (release/dist.py, msi.py, sbom.py)
"""
import re
from pathlib import Path

PROJECT_PAGE = "https://github.com/kolvar/kolvar"
# What the signed release's files add to their names: a name never stands
# for two different files.
SIGNED = "-signed"


def publisher():
    """Who publishes Kolvar: the copyright holder LICENSE names ("the Kolvar
    authors", everyone whose work is in the source), as a name that opens a
    line ("The Kolvar authors"). LICENSE is the name's one home."""
    licence = (Path(__file__).resolve().parent.parent / "LICENSE").read_text(encoding="utf-8")
    found = re.search(r"^Copyright \(c\) [\d, -]+ (.+)$", licence, re.M)
    if not found:
        raise ValueError("LICENSE names no copyright holder")
    holder = found.group(1).strip()
    return holder[:1].upper() + holder[1:]
