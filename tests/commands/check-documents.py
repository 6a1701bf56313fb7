#!/usr/bin/env python3
"""Checks every command line the guide, README.md and SECURITY.md give a reader against the commands table.

Usage: tests/commands/check-documents.py [--root DIR]   (bats tests/shell/commands.bats; make test-scripts)

The table, tests/commands/commands.txt, is the commands' one home: each row
is a command as a document gives it, the runners that run it (the Wine
script tests/commands/run-wine.sh, the Windows workflow's
tests/commands/run-windows.ps1) and the output it must give, or "none" and
why no test runs it. This reads each document's commands (a line that
begins with a command word, alone or after a label such as "cmd:", the
lines it continues onto, and the command lines right below it at its
indentation) and fails on a command that is no row, a row that no
document gives, a row without a runner, and a row no test runs that
docs/testing.md does not list by its title, a row for KolvarCheck
qualify that changes the machine, and a guide whose list of
KolvarCheck's GC checks is not the table's qualify rows in order. --root reads the documents and
the table under DIR instead (a test feeds it broken copies).
"""
import argparse
import re
import sys
from pathlib import Path

DOCUMENTS = ["docs/README.txt", "README.md", "SECURITY.md"]
TABLE = "tests/commands/commands.txt"
TESTING = "docs/testing.md"
RUNNERS = {"wine", "wine32", "cmd", "powershell", "signed", "host", "check-fresh", "qualify", "none"}
# KolvarCheck qualify runs a row as a batch file or in PowerShell, as the
# runner beside it says.
QUALIFY_HOW = {"wine", "wine32", "cmd", "powershell"}
# Lines that change the machine, which qualify never runs: the start of a
# line as these documents write such commands.
CHANGES = re.compile(r"^(reg (add|delete|import|copy|restore)|msiexec|gpupdate|schtasks /(create|delete|change|run)"
                     r"|start |Kolvar\.exe|\"C:\\Program"
                     r"|(New|Set|Remove|Unblock|Start|Stop|Register|Clear|Write|Add|Import|Merge)-)", re.I)

# The first word of a command a reader types, as these documents use them.
# Held here, not in the table: a command whose row is missing must still be
# seen as a command.
COMMAND_WORDS = {
    "reg", "msiexec", "wevtutil", "wecutil", "schtasks", "gpresult", "gpupdate", "certutil",
    "sha256sum", "start", "echo", "if", "signtool", "winget", "scoop", "msiinfo", "fsutil",
    "Kolvar.exe", "x64\\KolvarCheck.exe", "foreach", "ExecWait", "Filename:", "SELECT",
    '"C:\\Program',
    "<QueryList><Query",
}
# Only in Markdown's code blocks: in the guide's prose these open sentences.
MARKDOWN_WORDS = {"git", "make"}
# A PowerShell cmdlet (Verb-Noun, with the verbs these documents use), or a
# line that sets a variable.
CMDLET = re.compile(r"^(Add|Get|Set|New|Start|Unblock|Remove|Test|Merge|Import|Export|Format|Invoke)-[A-Z]\w+$")
VARIABLE = re.compile(r"^\$\w+")
# Labels a command may follow on its line ("  cmd:         certutil ...").
LABEL = re.compile(r"^(cmd|PowerShell|Linux|SDK|x64 MSI|x86 MSI):\s+")


class TableError(Exception):
    pass


def starts_command(text, markdown=False):
    word = text.split(" ", 1)[0]
    return (word in COMMAND_WORDS or (markdown and word in MARKDOWN_WORDS)
            or CMDLET.match(word) is not None or VARIABLE.match(word) is not None)


def open_count(text):
    """How many brackets the text leaves open (quotes are not told apart)."""
    return sum(text.count(c) for c in "([{") - sum(text.count(c) for c in ")]}")


def continues(text, depth, in_query):
    return depth > 0 or in_query or text.endswith("`") or text.endswith("|")


def commands(text, markdown=False):
    """[(line number, (line, ...))] of the document's commands, each line stripped.
    In Markdown only code blocks (indented four spaces) hold commands."""
    lines = text.splitlines()
    if markdown:
        lines = [line if line.startswith("    ") else "" for line in lines]
    found = []
    i = 0
    while i < len(lines):
        raw = lines[i]
        stripped = raw.strip()
        label = LABEL.match(stripped)
        body = stripped[label.end():] if label else stripped
        if not body or not starts_command(body, markdown):
            i += 1
            continue
        indent = len(raw) - len(raw.lstrip(" ")) + (label.end() if label else 0)
        start = i + 1
        command = []
        while True:
            command.append(body)
            depth = open_count(body)
            in_query = body.startswith("<QueryList>") and "</QueryList>" not in body
            i += 1
            # The lines the command continues onto.
            while i < len(lines) and continues(command[-1], depth, in_query):
                body = lines[i].strip()
                command.append(body)
                depth += open_count(body)
                if "</QueryList>" in body:
                    in_query = False
                i += 1
            # A command line right below, at the same indentation, belongs to it.
            if i < len(lines) and not LABEL.match(lines[i].strip()):
                raw = lines[i]
                body = raw.strip()
                if body and len(raw) - len(raw.lstrip(" ")) == indent and (
                        starts_command(body, markdown) or body.startswith(('"', "}", "[", "@("))):
                    continue
            break
        found.append((start, tuple(command)))
    return found


def read_table(path):
    """[(title, runners, (line, ...))] in the table's order."""
    rows = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("== "):
            head, _, title = line[3:].partition(": ")
            runners = head.split()
            if not title or not runners or not set(runners) <= RUNNERS:
                raise TableError(f"{path}:{number}: a row begins '== RUNNER...: TITLE', "
                                 f"each runner one of {', '.join(sorted(RUNNERS))}")
            if "none" in runners and len(runners) > 1:
                raise TableError(f"{path}:{number}: 'none' stands alone")
            if "qualify" in runners and not set(runners) & QUALIFY_HOW:
                raise TableError(f"{path}:{number}: 'qualify' needs one of "
                                 f"{', '.join(sorted(QUALIFY_HOW))} beside it")
            rows.append((title, runners, []))
        elif not rows:
            raise TableError(f"{path}:{number}: a line before the first row")
        elif line.startswith("$ "):
            rows[-1][2].append(line[2:])
        elif not re.match(r"^(> |! |file |gone |kept |phase |when |in the zip$)", line):
            raise TableError(f"{path}:{number}: not a line of a row: {line!r}")
    for title, runners, lines in rows:
        if not lines:
            raise TableError(f"{path}: the row '{title}' has no '$ ' line")
        changing = [line for line in lines if CHANGES.match(line)]
        if "qualify" in runners and changing:
            raise TableError(f"{path}: the row '{title}' names qualify, which runs nothing that "
                             f"changes the machine: {changing[0]}")
    return [(title, runners, tuple(lines)) for title, runners, lines in rows]


def untested_list(text):
    """The titles docs/testing.md lists under its heading of untested commands."""
    found = re.search(r"^## Commands no test runs\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not found:
        return None
    return set(re.findall(r"\*\*(.+?)\*\*", found.group(1)))


def gc_list(text):
    """[(ID, title)] of the guide's list of KolvarCheck's GC checks."""
    return re.findall(r"^  (GC-\d\d)  (.+)$", text, re.M)


def check(root):
    problems = []
    try:
        rows = read_table(root / TABLE)
    except (TableError, OSError) as error:
        return [str(error)]
    known = {lines for _, _, lines in rows}
    given = set()
    for document in DOCUMENTS:
        text = (root / document).read_text(encoding="utf-8")
        for number, command in commands(text, markdown=document.endswith(".md")):
            given.add(command)
            if command not in known:
                problems.append(f"{document}:{number}: a command that is no row of {TABLE}:\n"
                                + "".join(f"    $ {line}\n" for line in command))
    for title, _, lines in rows:
        if lines not in given:
            problems.append(f"{TABLE}: the row '{title}' is given by no document")
    qualified = [(f"GC-{n:02d}", title)
                 for n, (title, _, _) in enumerate((r for r in rows if "qualify" in r[1]), 1)]
    listed_gc = gc_list((root / DOCUMENTS[0]).read_text(encoding="utf-8"))
    if listed_gc != qualified:
        problems.append(f"{DOCUMENTS[0]} lists KolvarCheck's GC checks as {listed_gc}; "
                        f"the table's qualify rows, in order: {qualified}")
    untested = {title for title, runners, _ in rows if runners == ["none"]}
    listed = untested_list((root / TESTING).read_text(encoding="utf-8"))
    if listed is None:
        problems.append(f"{TESTING} has no '## Commands no test runs'")
    elif listed != untested:
        problems.append(f"{TESTING} lists, as run by no test: {sorted(listed)}; "
                        f"the table's rows marked none: {sorted(untested)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent.parent)
    args = parser.parse_args()
    problems = check(args.root)
    for problem in problems:
        print(f"FAIL: {problem}")
    if problems:
        sys.exit(1)
    print(f"every command of {', '.join(DOCUMENTS)} is a row of {TABLE}")


if __name__ == "__main__":
    main()
