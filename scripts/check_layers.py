#!/usr/bin/env python3
"""Checks that every #include under engine/, host/ and tools/ follows the layering of docs/ARCHITECTURE.md.

The floors and arrows are read from the diagram under "## Who may use whom" in docs/ARCHITECTURE.md, so the
document is the one place they are written. Each line of the diagram is a chain of floors joined by "->"; a
comma lists several floors at one step. A floor may include itself, every floor its arrows reach (the arrows
chain), and nothing else. A floor is a folder under engine/ (`scene`, `render/controls`), `host`, `tools`, or
one header named by its path under engine/ (`render/RenderConstants.h`); a file belongs to the most specific
floor that contains it.

Usage: scripts/check_layers.py [REPOSITORY]      (default: the repository this script is in)
Exit status 0 when every include is allowed; 1 with one line per offending include (file:line: from -> to)
and per folder missing from the diagram.
"""

import os
import re
import sys

SOURCE_ROOTS = ("engine", "host", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
HEADING = "## Who may use whom"


def read_diagram(doc_path):
    """The floors and the arrows between them, from the indented diagram under HEADING."""
    with open(doc_path, encoding="utf-8") as doc:
        lines = doc.read().splitlines()
    try:
        start = lines.index(HEADING) + 1
    except ValueError:
        sys.exit(f"{doc_path}: no '{HEADING}' section")
    arrows = {}
    in_block = False
    for line in lines[start:]:
        if line.startswith("#"):
            break
        if not line.strip():
            if in_block:
                break
            continue
        if not line.startswith("    "):
            if in_block:
                break
            continue
        in_block = True
        steps = [[name.strip() for name in step.split(",") if name.strip()] for step in line.split("->")]
        for step in steps:
            for name in step:
                arrows.setdefault(name, set())
        for upper, lower in zip(steps, steps[1:]):
            for name in upper:
                arrows[name].update(lower)
    if not arrows:
        sys.exit(f"{doc_path}: the '{HEADING}' section has no diagram")
    return arrows


def reachable(arrows):
    """For each floor, every floor it may use (itself and all its arrows reach)."""
    allowed = {}
    for floor in arrows:
        seen = {floor}
        todo = [floor]
        while todo:
            for lower in arrows.get(todo.pop(), ()):
                if lower not in seen:
                    seen.add(lower)
                    todo.append(lower)
        allowed[floor] = seen
    return allowed


def floor_paths(floors):
    """Repository path of each floor: engine/<floor> for engine's, the top-level folder for host and tools."""
    paths = {}
    for floor in floors:
        paths[floor] = floor if floor.split("/")[0] in ("host", "tools") else "engine/" + floor
    return paths


def floor_of(path, paths):
    """The most specific floor containing `path` (a repository path), or None."""
    best = None
    for floor, prefix in paths.items():
        if path == prefix or path.startswith(prefix + "/"):
            if best is None or len(prefix) > len(paths[best]):
                best = floor
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    doc = os.path.join(root, "docs", "ARCHITECTURE.md")
    arrows = read_diagram(doc)
    allowed = reachable(arrows)
    paths = floor_paths(arrows)

    problems = []
    unplaced = set()
    checked = 0
    for source_root in SOURCE_ROOTS:
        for folder, _, files in os.walk(os.path.join(root, source_root)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                source_floor = floor_of(path, paths)
                if source_floor is None:
                    unplaced.add("/".join(path.split("/")[:2]))
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or not match.group(1).startswith(tuple(r + "/" for r in SOURCE_ROOTS)):
                            continue
                        checked += 1
                        target = match.group(1)
                        target_floor = floor_of(target, paths)
                        if target_floor is None:
                            unplaced.add("/".join(target.split("/")[:2]))
                        elif target_floor not in allowed[source_floor]:
                            problems.append(f"{path}:{number}: {source_floor} -> {target_floor} ({target})")

    for folder in sorted(unplaced):
        problems.append(f"{folder}: not in the diagram of docs/ARCHITECTURE.md ('{HEADING}'): add its floor, "
                        "the floors it uses and those that use it")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s); the floors are in docs/ARCHITECTURE.md")
        return 1
    print(f"check_layers: {checked} includes follow docs/ARCHITECTURE.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
