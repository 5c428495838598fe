#!/usr/bin/env python3
"""Fails when a file under src/ includes a folder its layer may not use.

The table mirrors the links of the folders' CMake targets: a folder may include itself and the
folders it links, directly or through them.
"""
import pathlib
import re
import sys

LINKS = {
    "common": [],
    "security": ["common"],
    "db": ["security"],
    "signin": ["common"],
    "rdp": ["security", "signin"],
    "vnc": ["security"],
    "terminal": ["common"],
    "ssh": ["security", "terminal"],
    "shell": ["common"],
    "window": ["common"],
    "app": ["window", "db", "rdp", "vnc", "ssh"],
    "quick": ["app"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def reachable(folder):
    seen, todo = set(), [folder]
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(LINKS[name])
    return seen


def main(src):
    errors = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == src:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in LINKS:
            errors.append(f"{path}: folder {folder} is not a known layer")
            continue
        allowed = reachable(folder)
        for used in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if used in LINKS and used not in allowed:
                errors.append(f"{path}: {folder} may not include {used}/")
    for error in errors:
        print(error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
