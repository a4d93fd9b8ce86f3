#!/usr/bin/env python3
"""Checks that README.md names every QMR_ switch the code reads, and no other.

Every QMR_ name in a string literal of src/ counts as a switch the code reads
(getenv("QMR_CARD"), a table of names, Override{"QMR_MONEY"}); comments do
not count. A literal that ends in "_" right after the name ("QMR_MOD_" +
folder) builds names from a prefix: the README must show the prefix followed
by "<" (QMR_MOD_<NAME>). A bare "QMR_" is no switch. The other way round, a
QMR_ name in the README must be one of those switches or start with one of
those prefixes; names after "-D" are CMake options and are left alone.

  check_readme_switches.py SOURCE_DIR
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
NAME = re.compile(r"QMR_[A-Z0-9_]*")
RAW_PREFIXES = ("R", "u8R", "uR", "UR", "LR")


def string_literals(text):
    """The contents of the string literals of a C or C++ text, comments skipped."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c.isalpha() or c == "_":
            start = i
            while i < n and (text[i].isalnum() or text[i] == "_"):
                i += 1
            if text[start:i] in RAW_PREFIXES and i < n and text[i] == '"':
                open_paren = text.find("(", i + 1)
                if open_paren < 0:
                    return
                close = ")" + text[i + 1:open_paren] + '"'
                end = text.find(close, open_paren + 1)
                if end < 0:
                    return
                yield text[open_paren + 1:end]
                i = end + len(close)
        elif c.isdigit():
            # A number, with its digit separators (5'000'000) and suffixes.
            while i < n and (text[i].isalnum() or text[i] in "_.'"):
                i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                yield text[i + 1:j]
            i = j + 1
        else:
            i += 1


def code_switches(src):
    """(names, prefixes, where) of the QMR_ switches named in src/."""
    names, prefixes, where = set(), set(), {}
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for file in sorted(files):
            if not file.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, file)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for literal in string_literals(text):
                for m in NAME.finditer(literal):
                    name = m.group(0)
                    if name == "QMR_":
                        continue
                    if name.endswith("_"):
                        if m.end() != len(literal):
                            continue  # "QMR_X_ ..." in a message: no name
                        prefixes.add(name)
                    else:
                        names.add(name)
                    where.setdefault(name, os.path.relpath(path, os.path.dirname(src)))
    return names, prefixes, where


def readme_names(text):
    """(whole names, prefixes written as PREFIX<...>) that the README shows."""
    names, prefixes = set(), set()
    for m in re.finditer(r"(?<![A-Za-z0-9_])(-D)?(QMR_[A-Z0-9_]*)(<?)", text):
        if m.group(1):
            continue
        name = m.group(2)
        if m.group(3):
            prefixes.add(name)
        elif not name.endswith("_"):
            names.add(name)
    return names, prefixes


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    top = argv[1]
    names, prefixes, where = code_switches(os.path.join(top, "src"))
    if not names:
        print("no QMR_ switch found in src/: the scan is broken")
        return 1
    with open(os.path.join(top, "README.md"), encoding="utf-8") as f:
        shown, shown_prefixes = readme_names(f.read())

    problems = []
    for name in sorted(names - shown):
        problems.append(f"README.md does not name {name} (read in {where[name]})")
    for prefix in sorted(prefixes - shown_prefixes):
        problems.append(f"README.md does not name {prefix}<...> (built in {where[prefix]})")
    for name in sorted(shown - names):
        if not any(name.startswith(p) for p in prefixes):
            problems.append(f"README.md names {name}, which src/ does not read")
    for prefix in sorted(shown_prefixes - prefixes):
        problems.append(f"README.md names {prefix}<...>, which src/ does not build")
    for line in problems:
        print(line)
    print(f"{len(names)} switches and {len(prefixes)} prefixes read in src/")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
