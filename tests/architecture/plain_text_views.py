#!/usr/bin/python3
"""Every text item of the program's views is plain text: each Text, Label and TextEdit in the
QML under lib/ and host/ sets textFormat to PlainText. A view that took rich text would let a
caller's name, a contact's fields or a server's message restyle it and fetch pictures.

    plain_text_views.py ROOT      prints each item that does not, and fails when there is one
"""

import pathlib
import re
import sys

OPENER = re.compile(
    r"^\s*(?:[\w.]+:\s*)?(?:component\s+\w+:\s*)?(Text|Label|TextEdit)\s*\{\s*(//.*)?$")
STRING = re.compile(r'"(\\.|[^"\\])*"')


def code(line):
    """The line without its strings and its comment, for counting braces."""
    return STRING.sub('""', line).split("//")[0]


def missing(path):
    lines = path.read_text(encoding="utf-8").split("\n")
    for start, line in enumerate(lines):
        opened = OPENER.match(line)
        if not opened:
            continue
        wanted = ("TextEdit" if opened.group(1) == "TextEdit" else "Text") + ".PlainText"
        depth, plain = 0, False
        for inner in lines[start:]:
            text = code(inner)
            if depth == 1 and text.strip().replace(" ", "") == "textFormat:" + wanted:
                plain = True
            depth += text.count("{") - text.count("}")
            if depth <= 0:
                break
        if not plain:
            yield start + 1, opened.group(1), wanted


def main():
    root = pathlib.Path(sys.argv[1])
    found = [(path, item)
             for folder in ("lib", "host")
             for path in sorted((root / folder).rglob("*.qml"))
             for item in missing(path)]
    for path, (number, kind, wanted) in found:
        print(f"{path.relative_to(root)}:{number}: {kind} without textFormat: {wanted}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
