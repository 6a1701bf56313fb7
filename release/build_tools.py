#!/usr/bin/env python3
"""The tools that shape the release's bytes, each with its version and Debian package.

Usage: release/build_tools.py   (prints the table; BUILDINFO and the bills of materials read it)

The one place that finds them: each Windows tree's compiler, resource
compiler and CMake (tools.txt, which CMake writes), the linker the compiler
runs, Python and the zlib it compresses the zip with, and the MSIs' wixl
(with the libraries it writes them with) and faketime, each with what it
shapes (an architecture's program, the zip, the MSIs: each bill of
materials names only the tools of the files it describes). Each tool's
version is the first line of its --version, its package the one dpkg says
installed it.
"""
import os
import platform
import re
import shutil
import subprocess
import sys
import zlib
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# What CMake wrote in each tree: the compiler, the resource compiler, CMake.
TOOL_LISTS = {"x86": ROOT / "build/win/tools.txt", "x64": ROOT / "build/win64/tools.txt"}
INSTALLER_TOOLS = ["wixl", "faketime"]
# What a tool can shape: an architecture's program, the zip, the MSIs, and
# the signed release's programs and MSIs (release/sign.py).
ZIP, MSI, SIGNED = "zip", "msi", "signed"


class ToolError(Exception):
    pass


@dataclass(frozen=True)
class Tool:
    label: str      # the command's name
    path: str
    line: str       # what its --version says first
    package: str    # "name version" of its Debian package, or None
    shapes: tuple   # what it shapes: "x86", "x64", ZIP, MSI, SIGNED


def run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout.strip()


def first_line(command):
    """The first line that is not blank of what COMMAND --version prints."""
    lines = [line for line in run(command, "--version").splitlines() if line.strip()]
    return lines[0] if lines else "(no version)"


_installed = {}


def installed_package(path):
    """(package, version, architecture) of the Debian package that installed path, or None.

    The package as dpkg names it, with its architecture where it is of several."""
    path = os.path.realpath(path)
    if path not in _installed:
        _installed[path] = None
        # dpkg knows a merged-/usr file by the name its package gave it.
        for name in (path, path.removeprefix("/usr")):
            found = subprocess.run(["dpkg-query", "-S", name], capture_output=True, text=True)
            if found.returncode == 0:
                package = found.stdout.split(": ")[0].split(", ")[0]
                fields = run("dpkg-query", "-W", "-f=${Version} ${Architecture}", package).split()
                if len(fields) == 2:
                    _installed[path] = (package, *fields)
                break
    return _installed[path]


def debian_package(path):
    """'package version' of the Debian package that installed path, or None."""
    found = installed_package(path)
    return f"{found[0]} {found[1]}" if found else None


def installer_libraries():
    """The libraries with which wixl writes the MSI and its cab, as the loader finds them."""
    found = re.findall(r"=> (\S*lib(?:msi|gcab)\S*)", run("ldd", shutil.which("wixl") or "wixl"))
    return sorted(set(found))


def python_zlib():
    """The zlib library this Python's zlib module runs, if it is a shared one."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            if "/libz.so" in line:
                return line.split()[-1]
    return None


def tools(shaping=None):
    """[Tool] by label: every tool that shapes the unsigned release's bytes, or those that
    shape one of shaping."""
    found, shapes = {}, {}

    def add(label, path, line, shaped):
        found[label] = (path, line)
        shapes.setdefault(label, []).append(shaped)

    for arch, listing in TOOL_LISTS.items():
        if not listing.is_file():
            raise ToolError(f"{listing.relative_to(ROOT)} is missing: run 'make build'")
        paths = [shutil.which(name) or name for name in listing.read_text().split()]
        # The compiler runs the linker it names.
        paths.append(run(paths[0], "-print-prog-name=ld"))
        for path in paths:
            add(os.path.basename(path), path, first_line(path), arch)
    # The zip's (release/dist.py): Python writes it with its zlib.
    add("python", sys.executable, f"Python {platform.python_version()}", ZIP)
    add("zlib", python_zlib() or sys.executable, zlib.ZLIB_RUNTIME_VERSION, ZIP)
    # The MSIs' (release/msi.py): wixl writes them, faketime sets their time.
    for tool in INSTALLER_TOOLS:
        path = shutil.which(tool) or tool
        add(tool, path, first_line(path).removeprefix(f"{path}: "), MSI)
    if shaping is not None and SIGNED in shaping:
        # Its first line names it and its version: "osslsigncode 2.5, using: ...".
        path = shutil.which("osslsigncode") or "osslsigncode"
        add("osslsigncode", path, first_line(path).split(",")[0], SIGNED)
    return [Tool(label, path, line, debian_package(path), tuple(shapes[label]))
            for label, (path, line) in sorted(found.items())
            if shaping is None or set(shapes[label]) & set(shaping)]


def library_packages():
    """The Debian packages of the libraries the MSIs' tools run with (wixl's)."""
    return {debian_package(path) for path in installer_libraries()} - {None}


def main():
    for tool in tools():
        print(f"{tool.label}: {tool.line} [{tool.package or 'not from a Debian package'}]")
    for package in sorted(library_packages()):
        print(f"library: [{package}]")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ToolError as error:
        print(f"build_tools: {error}", file=sys.stderr)
        sys.exit(1)
