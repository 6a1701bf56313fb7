#!/usr/bin/env python3
"""Checks that the Python modules of a folder import each other in layers, naming each circle.

Usage: tools/check-imports.py [-v] [FOLDER]   (make lint and tests/shell/check-includes.bats; default: release/)

Reads every import of every .py file in FOLDER, those inside functions too,
and keeps the ones that name a module of the folder. A module that reaches
itself through them is a circle: each one found is printed, e.g.
  circle: dist -> sbom -> dist
and the exit code is 1. Without a circle the modules form layers, each
importing only modules of the layers below it: the check prints how many
and, with -v, each layer, lowest first; the exit code is 0.
"""
import ast
import sys
from pathlib import Path


def imports(folder):
    """{module: set of the folder's modules it imports}."""
    modules = {path.stem: path for path in sorted(folder.glob("*.py"))}
    graph = {}
    for name, path in modules.items():
        found = set()
        for node in ast.walk(ast.parse(path.read_text(), str(path))):
            if isinstance(node, ast.Import):
                found |= {alias.name.split(".")[0] for alias in node.names}
            elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                found.add(node.module.split(".")[0])
        graph[name] = found & set(modules)
    return graph


def circles(graph):
    """Each circle, once, as the list of its modules from its first by name."""
    found = set()

    def walk(module, path):
        for target in sorted(graph[module]):
            if target in path:
                circle = path[path.index(target):]
                start = circle.index(min(circle))
                found.add(tuple(circle[start:] + circle[:start]))
            else:
                walk(target, path + [target])

    for module in sorted(graph):
        walk(module, [module])
    return sorted(found)


def layers(graph):
    """The modules by layer: each imports only modules of the layers below it."""
    placed, result = set(), []
    while len(placed) < len(graph):
        layer = sorted(m for m in graph if m not in placed and graph[m] <= placed)
        result.append(layer)
        placed |= set(layer)
    return result


def main():
    args = sys.argv[1:]
    verbose = args[:1] == ["-v"]
    args = args[1:] if verbose else args
    folder = Path(args[0] if args else Path(__file__).resolve().parents[1] / "release")
    graph = imports(folder)
    found = circles(graph)
    for circle in found:
        print("circle: " + " -> ".join([*circle, circle[0]]))
    if found:
        return 1
    stack = layers(graph)
    print(f"imports: {len(graph)} modules of {folder.name}/ in {len(stack)} layers, no circle")
    for number, layer in enumerate(stack if verbose else [], 1):
        print(f"  layer {number}: {' '.join(layer)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
