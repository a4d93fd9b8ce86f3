#!/usr/bin/env python3
"""Checks that the lower folders do not include the game.

src/guest, src/files, src/platform and src/hal sit below the game: none of
their files may include anything from src/game, src/native or src/tools.
The includes that still do are listed in scripts/upward_includes.txt while
they are being moved; a new one fails, and so does a listed one that is gone
(take it off the list).

  check_layers.py SOURCE_DIR
"""
import os
import re
import sys

LOWER = ("guest", "files", "platform", "hal")
UPPER = ("game", "native", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def upward_includes(src):
    found = set()
    for lower in LOWER:
        for root, _, files in os.walk(os.path.join(src, lower)):
            for name in sorted(files):
                path = os.path.join(root, name)
                rel = os.path.relpath(path, src)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1).split("/", 1)[0] in UPPER:
                            found.add(f"{rel} {m.group(1)}")
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    top = argv[1]
    listed_file = os.path.join(top, "scripts", "upward_includes.txt")
    listed = set()
    if os.path.exists(listed_file):
        with open(listed_file, encoding="utf-8") as f:
            listed = {l.strip() for l in f if l.strip() and not l.startswith("#")}
    found = upward_includes(os.path.join(top, "src"))
    new, gone = sorted(found - listed), sorted(listed - found)
    for line in new:
        print(f"new upward include: {line}")
    for line in gone:
        print(f"no longer included, take it off scripts/upward_includes.txt: {line}")
    print(f"{len(found)} upward includes left in the lower folders")
    return 1 if new or gone else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
