#!/usr/bin/env python3
"""Fails on the two habits the worker form replaces: a thread let go with
`.detach()` (or `->detach()`), and a `catch (...)` whose block is empty (only
blanks or comments), which hides a fault instead of reporting it.

    check_thread_forms.py SOURCE_DIR

Prints one "path:line: what" per offence (paths relative to SOURCE_DIR) and
exits 1 when there is any."""
import pathlib
import re
import sys

SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".inl"}


def blank_out(text):
    """The text with comments, string and character literals replaced by
    spaces (line breaks kept), so that line numbers stay right and nothing
    quoted or commented counts."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            # A digit separator (1'000) is not a literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and not text[i - 1].isalpha():
                out.append(c)
                i += 1
                continue
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1 : j - 1]) + (c if j - 1 > i else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


DETACH = re.compile(r"(\.|->)\s*detach\s*\(\s*\)")
CATCH_ALL = re.compile(r"\bcatch\s*\(\s*\.\.\.\s*\)\s*\{")


def offences(text):
    code = blank_out(text)
    line_of = lambda pos: code.count("\n", 0, pos) + 1
    for m in DETACH.finditer(code):
        yield line_of(m.start()), "a thread let go with detach(); hand it to its owner or the exit wait"
    for m in CATCH_ALL.finditer(code):
        depth, j = 1, m.end()
        while j < len(code) and depth:
            depth += {"{": 1, "}": -1}.get(code[j], 0)
            j += 1
        if not code[m.end() : j - 1].strip():
            yield line_of(m.start()), "an empty catch (...) hides the fault; report it or rethrow"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1])
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="surrogateescape")
        for line, what in offences(text):
            found.append(f"{path.relative_to(root)}:{line}: {what}")
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
