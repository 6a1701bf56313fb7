#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt: the notices the code linked into the programs requires.

Usage: release/notices.py [FILE]   (make dist puts it in the zip and the MSIs; default: stdout)

One section per component that any program links (Kolvar.exe and
KolvarCheck.exe of each architecture: release/linked.py, from the linker's
maps): its name, the Debian package and version that
supplied it for each architecture, its licence as an SPDX expression, and
the copyright and permission texts that licence asks to travel with the
program, as the component's upstream release writes them: MinGW-w64's
runtime notice file (third_party/, with Debian's copyright stanza for a
linked part it does not cover); for libgcc and libstdc++, a courtesy copy
(the GCC Runtime Library Exception asks for none) of the licence notice of
an installed source and GCC's COPYING.RUNTIME (third_party/), and the HP
and SGI notices of libstdc++'s STL headers.
"""
import re
import subprocess
import sys
from pathlib import Path

import linked

ROOT = Path(__file__).resolve().parent.parent

NAME = "THIRD-PARTY-NOTICES.txt"
RULE = "=" * 72
# Upstream's own texts, per release: third_party/<folder>/<file>.
THIRD_PARTY = ROOT / "third_party"
# The file of each MinGW-w64 component's upstream release that holds the
# notices its binaries need, and the Debian licence names it covers; a
# linked part under another licence adds Debian's stanza for it.
UPSTREAM = {
    "mingw-w64-runtime": ("mingw-w64-v{version}/COPYING.MinGW-w64-runtime.txt",
                          {"ZPL-2.1", "public-domain", "BSD-2-clause-NetBSD and ISC", "Lucent",
                           "David-Gay", "Permissive-Sun"}),
    "mingw-w64-winpthreads": ("mingw-w64-v{version}/winpthreads/COPYING",
                              {"expat", "BSD-3-clause-Lockless"}),
}
EXCEPTION = "gcc-{version}/COPYING.RUNTIME"
# The installed source whose notice states each GCC library's licence.
GCC_HEADERS = {"libgcc": "/include/unwind.h", "libstdc++": "/include/c++/bits/stl_algobase.h"}
STL_HEADER = GCC_HEADERS["libstdc++"]
COURTESY = """\
A courtesy copy. The GCC Runtime Library Exception 3.1 lets a program that
GCC compiled and linked with this library be conveyed under terms of its
own choice, and asks for no notice; Kolvar's programs are such programs.
Next: the licence notice of the library's sources (its installed
{header}) and the exception as GCC {version} ships it (COPYING.RUNTIME).
The GNU General Public License version 3 it names:
https://www.gnu.org/licenses/gpl-3.0.html"""
STL_INTRO = """\
Not a courtesy copy: the HP and SGI notices that libstdc++'s STL headers
carry, which ask to appear in all copies and in supporting documentation."""


class NoticeError(Exception):
    pass


def between(text, start, end, where):
    found = re.search(f"({start}.*?{end})", text, re.M | re.S)
    if not found:
        raise NoticeError(f"{where} has no text from /{start}/ to /{end}/")
    return found.group(1)


def upstream_text(name, version):
    path = THIRD_PARTY / name.format(version=version)
    if not path.is_file():
        raise NoticeError(f"{path.relative_to(ROOT)} is missing: the release linked is {version}; "
                          "take its text as third_party/README.md says")
    return path.read_text(encoding="utf-8")


def installed_file(package, suffix):
    files = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True).stdout
    path = next((line for line in files.splitlines() if line.endswith(suffix)), None)
    if path is None:
        raise NoticeError(f"{package} installed no {suffix}")
    return path


def uncomment(block):
    return "\n".join(re.sub(r"^(/\*|//| \*|   )? ?", "", line).rstrip() for line in
                     block.removesuffix("*/").rstrip().splitlines()).strip("\n")


def gcc_texts(found):
    """The courtesy copy: why, the library's licence notice, the exception."""
    header = installed_file(found.package, GCC_HEADERS[found.component.key])
    notice = between(Path(header).read_text(encoding="utf-8"),
                     r"Copyright \(C\) [\d, -]+ Free Software Foundation", r"licenses/>\.", header)
    return [COURTESY.format(header=header.rsplit("/include/", 1)[1], version=found.upstream_version),
            uncomment(notice), upstream_text(EXCEPTION, found.upstream_version).rstrip("\n")]


def stl_notices(package):
    """The HP and SGI permission notices, as the package's own STL header carries them."""
    header = installed_file(package, STL_HEADER)
    block = between(Path(header).read_text(encoding="utf-8"), r"^/\*\n \*\n \* Copyright \(c\) 1994",
                    r"^ \*/$", header)
    return "\n".join(line[3:] if line.startswith(" * ") else line.lstrip(" */")
                     for line in block.splitlines()).strip("\n")


def texts(found):
    """The notice texts of one Linked component."""
    if found.component.licensing == "gcc":
        parts = gcc_texts(found)
        if found.component.stl_notices:
            parts += [STL_INTRO, stl_notices(found.package)]
        return parts
    name, covered = UPSTREAM[found.component.key]
    parts = [upstream_text(name, found.upstream_version).rstrip("\n")]
    others = sorted(set(found.licences) - covered)
    if others:
        parts.append(f"Parts under licences the file above does not give, as Debian's copyright "
                     f"file for {found.package} gives them:")
        parts += [found.licences[licence] for licence in others]
    return parts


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
           "Kolvar's programs (x86/Kolvar.exe, x64/Kolvar.exe, and x86/KolvarCheck.exe,",
           "x64/KolvarCheck.exe beside them) are statically linked with the third-party",
           "code below: exactly the components that the linker's maps of the four",
           "programs list. Each section gives the component, the Debian package",
           "that supplied it, its licence as an SPDX expression and the notices that",
           "licence asks to accompany the program, as the component's own release",
           "writes them. Kolvar's own licence is in LICENSE. For MinGW-w64, the SPDX",
           "expression names the licences of the source files the linked members were",
           "compiled from, as Debian's copyright file gives them; a part under a",
           "licence of its own (MinGW-w64's gdtoa, getopt or mathematical functions,",
           "its winpthreads) is listed once a program links it. libgcc and libstdc++",
           "need no notice (the GCC Runtime Library Exception): theirs are courtesy",
           "copies. LicenseRef-HP-STL and LicenseRef-SGI-STL are the HP and SGI",
           "notices in libstdc++'s section.",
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
    text = notices(linked.release_components())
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
