#!/usr/bin/env python3
"""Holds the folders to the layer order of the README's Layout.

    scripts/layer-check.py [PROJECT_DIR]

The order is written once, in README.md under "## Layout": its first table
lists the layers top to bottom (folders named in one row stand side by side),
its second the folders beside the layers (tests, tools and the like, which
may include anything and which no layer includes).  Every include of a C++
file in a layer that names a folder of the project must name its own folder
or one in a lower row: `#include "dir/..."` and `<dir/...>` from the project's
root, and a path beginning with `./` or `../` from the including file's own
folder (so `"../door/door.h"` is no way round the order).
Prints every include that does not, with its file and line, and exits 1;
also when a folder with C++ files is in neither table.  Exit 0: every
include points down.
"""
import os
import re
import subprocess
import sys

SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
FOLDER = re.compile(r"`([A-Za-z0-9_.-]+)/`")


def layout_tables(readme):
    """The Layout section's tables: for each, its rows' folder lists."""
    tables, rows, inside = [], None, False
    for line in readme.splitlines():
        if line.startswith("## "):
            if inside:
                break
            inside = line.strip() == "## Layout"
            continue
        if not inside:
            continue
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if rows is None:
                rows = []               # the header row
            elif not set(cells[0]) <= set("-: "):
                rows.append(FOLDER.findall(cells[0]))
        elif rows is not None:
            tables.append([r for r in rows if r])
            rows = None
    if rows is not None:
        tables.append([r for r in rows if r])
    return tables


def source_files(root):
    """Every C++ file of the checkout (git's tracked and new files), else of the tree."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard"], check=True,
                             capture_output=True, text=True).stdout.splitlines()
        return sorted(p for p in out if p.endswith(SOURCES) and os.path.exists(os.path.join(root, p)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for dirpath, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            found += [os.path.relpath(os.path.join(dirpath, n), root) for n in names if n.endswith(SOURCES)]
        return sorted(found)


def included_folder(path, name):
    """The project folder an include names: the first part of a path from
    the root, or of one relative to the including file; None for a bare
    file name (its own folder's, or a system header)."""
    if name.startswith("./") or name.startswith("../"):
        name = os.path.normpath(os.path.join(os.path.dirname(path), name))
        if name.startswith(".."):
            return None             # outside the project
    return name.split("/", 1)[0] if "/" in name else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    with open(os.path.join(root, "README.md")) as f:
        tables = layout_tables(f.read())
    if len(tables) < 2:
        sys.exit("layer-check: README.md's Layout needs two tables (the layers, top to bottom; the folders beside them)")
    layers, beside = tables[0], {f for row in tables[1] for f in row}
    rank = {f: len(layers) - i for i, row in enumerate(layers) for f in row}     # platform lowest
    problems = []
    files = [p for p in source_files(root) if "/" in p and p.split("/", 1)[0] not in beside]
    for path in files:
        folder = path.split("/", 1)[0]
        if folder not in rank:
            problems.append("%s: folder %s/ is in neither table of the README's Layout" % (path, folder))
            continue
        with open(os.path.join(root, path), errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                target = included_folder(path, m.group(1)) if m else None
                if target is None or target == folder:
                    continue
                if target in beside:
                    why = "%s/ stands beside the layers" % target
                elif target not in rank:
                    continue            # not a folder of ours
                elif rank[target] > rank[folder]:
                    why = "%s/ is above %s/" % (target, folder)
                elif rank[target] == rank[folder]:
                    why = "%s/ stands beside %s/" % (target, folder)
                else:
                    continue
                problems.append("%s:%d: %s  (%s)" % (path, number, line.strip(), why))
    for p in problems:
        print(p)
    order = ", ".join("+".join(row) for row in reversed(layers))
    if problems:
        print("layer-check: %d includes or folders break the order (bottom to top: %s)" % (len(problems), order))
        return 1
    print("layer-check: every include of the %d files in the layers points down (bottom to top: %s)" % (len(files), order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
