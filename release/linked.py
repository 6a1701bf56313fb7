#!/usr/bin/env python3
"""Lists the third-party code linked into each shipped program, from the linker's maps.

Usage: release/linked.py [MAP...]   (default: the four programs' maps, build/*/Kolvar*.exe.map)

Every archive member and object that a map shows coming from outside the
build tree is put to a component (COMPONENTS: the Debian package that
installed it and its file name), with the licences of the sources it was
compiled from: for MinGW-w64, the source file each member names in its
debugging information, looked up in the package's machine-readable
copyright file. A member that fits no component is an error: the notices
and the bill of materials would leave it out. The map also shows which
member pulled each other one in: a component whose member pulled in
another's uses it (the bills' dependencies). Prints each component with
its package, licence and members. The notices and each architecture's
bill cover both programs of that architecture, Kolvar.exe and
KolvarCheck.exe: release_components() gives what either links.
"""
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import build_tools

ROOT = Path(__file__).resolve().parent.parent
MAPS = {"x86": ROOT / "build/win/Kolvar.exe.map", "x64": ROOT / "build/win64/Kolvar.exe.map"}
# KolvarCheck.exe's, beside each program in the zip.
CHECK_MAPS = {arch: path.with_name("KolvarCheck.exe.map") for arch, path in MAPS.items()}
OBJDUMP = "x86_64-w64-mingw32-objdump"  # reads both architectures' objects
COPYRIGHT = "/usr/share/doc/{package}/copyright"
GCC_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"
# The HP and SGI permission notices that libstdc++'s STL headers carry
# beside GCC's; SPDX has no id for either, the notices hold their texts.
STL_LICENCES = "LicenseRef-HP-STL AND LicenseRef-SGI-STL"
# Who distributed the linked files: the package URLs name Debian's packages.
DEBIAN = {"name": "Debian", "url": ["https://www.debian.org"]}
# Debian's licence names in the MinGW-w64 copyright file, as SPDX gives them;
# a name missing here stops the release until someone reads its text.
SPDX = {"ZPL-2.1": "ZPL-2.1", "public-domain": "LicenseRef-MinGW-w64-public-domain",
        "expat": "MIT", "BSD-3-clause": "BSD-3-Clause", "BSD-3-clause-Lockless": "BSD-3-Clause",
        "BSD-2-clause-NetBSD and ISC": "BSD-2-Clause AND ISC", "Permissive-Sun": "SunPro",
        "Lucent": "LicenseRef-Lucent-gdtoa", "David-Gay": "LicenseRef-David-Gay-gdtoa",
        "Keith-Marshall": "LicenseRef-Keith-Marshall"}


class LinkError(Exception):
    pass


@dataclass(frozen=True)
class Component:
    key: str             # the bom-ref stem and the notices' heading
    name: str
    package: str         # a pattern over the Debian package's name
    files: str           # a pattern over the linked file's name
    licensing: str       # "dep5": per source file; "gcc": GCC's runtime exception
    upstream: dict       # who wrote it: CycloneDX's manufacturer
    extra_sources: tuple = ()  # sources always compiled in when linked (headers' code)
    stl_notices: bool = False


MINGW_W64 = {"name": "The MinGW-w64 project", "url": ["https://www.mingw-w64.org"]}
GCC = {"name": "The GCC team, GNU Project", "url": ["https://gcc.gnu.org"]}
# In order: the first row that fits a linked file takes it.
COMPONENTS = [
    Component("mingw-w64-winpthreads", "MinGW-w64 winpthreads", r"mingw-w64-(i686|x86-64)-dev",
              r"lib(win)?pthread\.a", "dep5", MINGW_W64,
              extra_sources=("mingw-w64-libraries/winpthreads/include/pthread.h",)),
    Component("mingw-w64-runtime", "MinGW-w64 runtime", r"mingw-w64-(i686|x86-64)-dev",
              r".*\.(a|o)", "dep5", MINGW_W64),
    Component("libgcc", "GCC runtime library (libgcc)", r"gcc-mingw-w64-(i686|x86-64)-win32",
              r"(libgcc(_eh)?\.a|crt(begin|end)\.o)", "gcc", GCC),
    Component("libstdc++", "GNU C++ library (libstdc++)", r"g\+\+-mingw-w64-(i686|x86-64)-win32",
              r"libstdc\+\+\.a|libsupc\+\+\.a", "gcc", GCC, stl_notices=True),
]


@dataclass
class Linked:
    """One component as one program links it."""
    component: Component
    package: str
    version: str
    architecture: str    # the Debian package's own, for its package URL
    members: list = field(default_factory=list)     # "archive(member)" or "object"
    sources: dict = field(default_factory=dict)     # source path: [member]
    licences: dict = field(default_factory=dict)    # Debian licence name: copyright text
    uses: set = field(default_factory=set)          # keys of the components it references

    @property
    def upstream_version(self):
        """The upstream release in Debian's version: 12.2.0 of 12.2.0-14+deb12u1+25.2+b1."""
        return re.sub(r"^\d+:", "", self.version).split("-")[0]

    @property
    def expression(self):
        if self.component.licensing == "gcc":
            return f"{GCC_LICENCE} AND {STL_LICENCES}" if self.component.stl_notices else GCC_LICENCE
        names = [SPDX[name] for name in sorted(self.licences)]
        return " AND ".join(sorted(set(names), key=names.index))


def map_inputs(text):
    """[(path, member or None)] of what the map shows linked from outside the build tree."""
    found = []
    included = text.split("\nDiscarded input sections", 1)[0]
    for archive, member in re.findall(r"^(/[^\s(]+\.a)\(([^)\s]+)\)", included, re.M):
        found.append((os.path.normpath(archive), member))
    for obj in re.findall(r"^LOAD (/\S+\.o)$", text, re.M):
        found.append((os.path.normpath(obj), None))
    if not found:
        raise LinkError("the map lists nothing linked from the system: is it a link map?")
    return found


def debian_package(path):
    """(name, version, architecture) of the package that installed path."""
    found = build_tools.installed_package(path)
    if found is None:
        raise LinkError(f"no Debian package installed {path}")
    package, version, architecture = found
    return package.split(":")[0], version, architecture


def component_of(path, package):
    for component in COMPONENTS:
        if re.fullmatch(component.package, package) and re.fullmatch(component.files,
                                                                     os.path.basename(path)):
            return component
    raise LinkError(f"{path} (from {package}) fits no component in release/linked.py")


def compiled_sources(path, members):
    """{member or object: the source file its debugging information names, or None}."""
    with tempfile.TemporaryDirectory(prefix="kolvar-linked-") as folder:
        if members[0] is None:
            files = {None: path}
        else:
            subprocess.run(["ar", "x", path, *members], cwd=folder, check=True)
            files = {member: os.path.join(folder, member) for member in members}
        dump = subprocess.run([OBJDUMP, "--dwarf=info", *files.values()], capture_output=True,
                              text=True).stdout
    names = {}
    for block in re.split(r"^(?=\S+:\s+file format)", dump, flags=re.M):
        head = re.match(r"(\S+):\s+file format", block)
        if not head:
            continue
        unit = re.search(r"DW_TAG_compile_unit\)\n(?:.*\n)*?\s+<\w+>\s+DW_AT_name\s*:(?: \(.*?\):)? (\S+)",
                         block)
        file = head.group(1)
        member = next(key for key, value in files.items() if value == file)
        names[member] = unit and re.sub(r"^(\./|\.\./)+", "", unit.group(1))
    return names


def copyright_stanzas(package):
    """[(file patterns, licence name, text)] of a machine-readable copyright file, and the
    stand-alone licence texts {name: text}."""
    text = Path(COPYRIGHT.format(package=package)).read_text(encoding="utf-8")
    stanzas, licences = [], {}
    for paragraph in text.split("\n\n"):
        fields = re.findall(r"^(\S+): ?(.*(?:\n .*)*)", paragraph, re.M)
        fields = {name: value for name, value in fields}
        if "License" not in fields:
            continue
        name, _, body = fields["License"].partition("\n")
        if "Files" in fields:
            stanzas.append((fields["Files"].split(), name.strip(), paragraph))
        else:
            licences[name.strip()] = paragraph
    return stanzas, licences


def dep5_licences(package, sources):
    """{licence name: the copyright text it needs} for the given source files: the last
    stanza that names a file decides it, as the format says."""
    stanzas, licences = copyright_stanzas(package)
    needed = {}
    for source in sources:
        matching = [s for s in stanzas if any(fnmatch.fnmatchcase(source, p) for p in s[0])]
        files, name, paragraph = matching[-1]
        if name not in SPDX:
            raise LinkError(f"{source} is under {name!r}, which release/linked.py does not know")
        texts = needed.setdefault(name, [])
        if paragraph not in texts:
            texts.append(paragraph)
        # A stanza that only names its licence finds its text in a paragraph of its own.
        for part in name.split(" and "):
            if part in licences and licences[part] not in texts:
                texts.append(licences[part])
    return {name: "\n\n".join(texts) for name, texts in needed.items()}


def references(text):
    """[(archive, archive that referenced it first)] of the members the map shows pulled in
    from outside the build tree by another such member: the link's dependencies."""
    included = text.split("\nDiscarded input sections", 1)[0]
    return [(os.path.normpath(member), os.path.normpath(by)) for member, by in
            re.findall(r"^(/[^\s(]+\.a)\([^)\s]+\)\n\s+(/[^\s(]+\.(?:a|o))[\s(]", included, re.M)]


def linked_components(map_text):
    """[Linked] for one program's map, in COMPONENTS' order."""
    by_file = {}
    for path, member in map_inputs(map_text):
        by_file.setdefault(path, []).append(member)
    found, owner = {}, {}
    for path, members in sorted(by_file.items()):
        package, version, architecture = debian_package(path)
        component = component_of(path, package)
        owner[path] = component.key
        linked = found.setdefault(component.key, Linked(component, package, version, architecture))
        if (linked.package, linked.version) != (package, version):
            raise LinkError(f"{component.name} comes from both {linked.package} and {package}")
        shown = [f"{os.path.basename(path)}({m})" if m else os.path.basename(path) for m in members]
        linked.members += shown
        if component.licensing == "dep5":
            for member, source in compiled_sources(path, members).items():
                # A member without debugging information (an import stub made from a
                # .def file) falls under the file's default stanza.
                name = source or "mingw-w64-crt/lib-common/import-library.def"
                linked.sources.setdefault(name, []).append(
                    f"{os.path.basename(path)}({member})" if member else os.path.basename(path))
    for member, by in references(map_text):
        if owner[by] != owner[member]:
            found[owner[by]].uses.add(owner[member])
    for linked in found.values():
        if linked.component.licensing == "dep5":
            linked.licences = dep5_licences(linked.package,
                                            [*linked.sources, *linked.component.extra_sources])
    return [found[c.key] for c in COMPONENTS if c.key in found]


def program_components(maps=None):
    """{arch: [Linked]} from each shipped program's link map."""
    result = {}
    for arch, path in (maps or MAPS).items():
        if not Path(path).is_file():
            raise LinkError(f"{path} is missing: run 'make build'")
        result[arch] = linked_components(Path(path).read_text(errors="replace"))
    return result


def merged(first, second):
    """[Linked] of what either of two programs links, in COMPONENTS' order: one entry per
    component, its sources, licences and uses those of both."""
    by_key = {}
    for found in [*first, *second]:
        key = found.component.key
        if key not in by_key:
            by_key[key] = Linked(found.component, found.package, found.version, found.architecture)
        linked = by_key[key]
        if (linked.package, linked.version) != (found.package, found.version):
            raise LinkError(f"{found.component.name} comes from both {linked.package} "
                            f"{linked.version} and {found.package} {found.version}")
        linked.members += found.members
        for source, members in found.sources.items():
            linked.sources.setdefault(source, []).extend(members)
        linked.uses |= found.uses
    for linked in by_key.values():
        if linked.component.licensing == "dep5":
            linked.licences = dep5_licences(linked.package,
                                            [*linked.sources, *linked.component.extra_sources])
    return [by_key[c.key] for c in COMPONENTS if c.key in by_key]


def release_components(maps=None, check_maps=None):
    """{arch: [Linked]} of what Kolvar.exe or KolvarCheck.exe of that architecture links."""
    programs = program_components(maps)
    checks = program_components(check_maps or CHECK_MAPS)
    return {arch: merged(programs[arch], checks[arch]) for arch in programs}


def main():
    paths = [Path(p) for p in sys.argv[1:]] or [*MAPS.values(), *CHECK_MAPS.values()]
    maps = {str(p.relative_to(ROOT) if p.is_relative_to(ROOT) else p): p for p in paths}
    for arch, components in program_components(maps).items():
        print(f"{arch}:")
        for linked in components:
            print(f"  {linked.component.name}: {linked.package} {linked.version} "
                  f"({linked.expression}), {len(linked.members)} members, "
                  f"uses {', '.join(sorted(linked.uses)) or 'no other'}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except LinkError as error:
        print(f"linked: {error}", file=sys.stderr)
        sys.exit(1)
