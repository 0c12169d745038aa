#!/usr/bin/env python3
"""Files in src/ over 500 lines and functions over 80, by name and length.

A function is what clang-format lays out as a signature and a body between
a "{" alone on its line and the "}" at the same indent (free functions,
methods, in classes too). Exits 1 when there is one.
    scripts/check-sizes.py [SOURCE_DIR]
"""
import os
import re
import sys

MAX_FILE, MAX_FUNCTION = 500, 80
root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
files = functions = 0
for folder, _, names in sorted(os.walk(os.path.join(root, "src"))):
    for name in sorted(names):
        if not name.endswith((".cpp", ".h")):
            continue
        path = os.path.join(folder, name)
        shown = os.path.relpath(path, root)
        lines = open(path, encoding="utf-8", errors="replace").read().splitlines()
        if len(lines) > MAX_FILE:
            files += 1
            print(f"{shown}: {len(lines)} lines")
        opened = []
        for i, line in enumerate(lines):
            if re.fullmatch(r"\s*\{", line):
                # The signature runs back to the line after a blank, a
                # comment, or the end of something else.
                start = i - 1
                while start > 0 and lines[start - 1].strip() and not re.search(
                        r"[;{}]\s*$|^\s*(//|#)", lines[start - 1]):
                    start -= 1
                opened.append((len(line) - len(line.lstrip()), start))
                continue
            closing = re.match(r"(\s*)\}", line)
            if closing and opened and opened[-1][0] == len(closing.group(1)):
                _, start = opened.pop()
                if i - start + 1 > MAX_FUNCTION:
                    functions += 1
                    print(f"{shown}:{start + 1}: {lines[start].strip()[:60]}: "
                          f"{i - start + 1} lines")
print(f"{files} files over {MAX_FILE} lines, {functions} functions over {MAX_FUNCTION} lines")
sys.exit(1 if files or functions else 0)
