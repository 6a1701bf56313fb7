#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt: the notices the code linked into the programs requires.

Usage: release/notices.py [FILE]   (make dist puts it in the zip and the MSIs; default: stdout)

One section per component that either program links (release/linked.py,
from the linker's maps): its name, the Debian package and version that
supplied it for each architecture, its licence as an SPDX expression, and
the copyright and permission texts that licence asks to travel with the
program, copied from the files Debian installed: the package's copyright
file, and for libstdc++ the HP and SGI notices of its STL headers.
"""
import re
import subprocess
import sys
from pathlib import Path

import linked

NAME = "THIRD-PARTY-NOTICES.txt"
RULE = "=" * 72
# The parts of GCC's copyright file that its runtime libraries need: the
# licence statement, the libraries it covers, and the exception in full.
GCC_PARTS = [(r"^GCC is Copyright", r"license in `/usr/share/common-licenses/GPL-3'\.$"),
             (r"^The following runtime libraries are licensed", r"^ - libvtv$"),
             (r"^GCC RUNTIME LIBRARY EXCEPTION$", r"^requirements of the license of GCC\.$")]
STL_HEADER = "/include/c++/bits/stl_algobase.h"


class NoticeError(Exception):
    pass


def between(text, start, end, where):
    found = re.search(f"({start}.*?{end})", text, re.M | re.S)
    if not found:
        raise NoticeError(f"{where} has no text from /{start}/ to /{end}/")
    return found.group(1)


def gcc_texts(package):
    path = linked.COPYRIGHT.format(package=package)
    text = Path(path).read_text(encoding="utf-8")
    return [between(text, start, end, path) for start, end in GCC_PARTS]


def stl_notices(package):
    """The HP and SGI permission notices, as the package's own STL header carries them."""
    files = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True).stdout
    header = next((line for line in files.splitlines() if line.endswith(STL_HEADER)), None)
    if header is None:
        raise NoticeError(f"{package} installed no {STL_HEADER}")
    block = between(Path(header).read_text(encoding="utf-8"), r"^/\*\n \*\n \* Copyright \(c\) 1994",
                    r"^ \*/$", header)
    return "\n".join(line[3:] if line.startswith(" * ") else line.lstrip(" */")
                     for line in block.splitlines()).strip("\n")


def texts(found):
    """The notice texts of one Linked component."""
    if found.component.licensing == "gcc":
        parts = gcc_texts(found.package)
        if found.component.stl_notices:
            parts.append(stl_notices(found.package))
        return parts
    return [found.licences[name] for name in sorted(found.licences)]


def notices(by_arch):
    """The file's text for {arch: [Linked]}."""
    sections, order = {}, []
    for arch, components in by_arch.items():
        for found in components:
            key = found.component.key
            if key not in sections:
                sections[key] = {"name": found.component.name, "packages": [], "licences": {},
                                 "texts": []}
                order.append(key)
            section = sections[key]
            section["packages"].append(f"{found.package} {found.version} ({arch})")
            section["licences"].setdefault(found.expression, []).append(arch)
            for text in texts(found):
                if text not in section["texts"]:
                    section["texts"].append(text)
    out = ["Third-party notices for Kolvar",
           "",
           "Kolvar's programs (x86/Kolvar.exe, x64/Kolvar.exe) are statically linked with",
           "the third-party code below: exactly the components that the linker's maps of",
           "the two programs list. Each section gives the component, the Debian package",
           "that supplied it, its licence as an SPDX expression and the notices that",
           "licence asks to accompany the program. Kolvar's own licence is in LICENSE.",
           "A part of a component under a licence of its own (MinGW-w64's gdtoa, getopt",
           "or mathematical functions, its winpthreads) is listed once a program links it;",
           "for MinGW-w64, the licences are those of the source files the linked members",
           "were compiled from, as Debian's copyright file gives them.",
           ""]
    for key in order:
        section = sections[key]
        licences = section["licences"]
        licence = (next(iter(licences)) if len(licences) == 1 else
                   "; ".join(f"{e} ({', '.join(a)})" for e, a in licences.items()))
        out += [RULE, f"Component: {section['name']}", f"Licence: {licence}",
                "Debian packages: " + ", ".join(section["packages"]), RULE, ""]
        for text in section["texts"]:
            out += [text.rstrip("\n"), ""]
    return "\n".join(out)


def named_components(text):
    """The component names a notices file gives."""
    return re.findall(r"^Component: (.+)$", text, re.M)


def main():
    text = notices(linked.program_components())
    if len(sys.argv) > 1:
        Path(sys.argv[1]).write_text(text, encoding="utf-8")
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (NoticeError, linked.LinkError, OSError) as error:
        print(f"notices: {error}", file=sys.stderr)
        sys.exit(1)
