"""Usage: privileged_cases.py PATTERN GROUP_SIZE FILE...

Finds the gtest cases of the FILEs whose outcome depends on who runs them
(for their re-run as an ordinary user): the cases whose own body
does something PATTERN names (permissions, ownership, user ids, mounts, the
Trash), or calls a helper of the same file that does (directly or through
other helpers), or whose fixture does it for every case (its set-up,
tear-down, constructor or members, or those of a base fixture of the file).
Comments do not count; a case that only mentions such a thing in one does
nothing with it.

Helpers are the functions, methods and named lambdas of the file; they are
found by name, so a helper that shares a name with a privileged one counts as
privileged as well (more cases re-run, none lost).

Prints a line "suite NAME" for every suite with such a case, then the cases
in groups of about GROUP_SIZE cases, a whole suite to a group (its cases
share the suite's set-up), one line "group FILTER" each, FILTER being a
--gtest_filter value for them; then "case SUITE.CASE" for each case."""
import re
import sys

TEST_MACRO = re.compile(r"\b(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)\s*$")
FUNCTION_HEAD = re.compile(r"(~?\w+)\s*\([^;{}()]*(?:\([^;{}()]*\)[^;{}()]*)*\)\s*"
                           r"(?:const\s*|noexcept\s*|override\s*|final\s*|mutable\s*|->\s*[\w:<>,\s*&]+)*"
                           r"(?::[^;{}]*)?$")
LAMBDA_HEAD = re.compile(r"\b(\w+)\s*=\s*\[[^\]]*\]\s*(?:\([^{}]*\))?[^;{}=]*$")
DATA_HEAD = re.compile(r"\b(\w+)\s*(?:\[[^\]]*\])?\s*=?\s*$")
NAMESPACE_HEAD = re.compile(r"\bnamespace\b[\w:\s]*$|\bextern\b\s*$")
SUITE_ARGUMENTS = re.compile(r"\b(?:INSTANTIATE_TEST_SUITE_P\s*\(\s*\w+\s*,|TYPED_TEST_SUITE\s*\()\s*(\w+)\s*,")
CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::\s*([^;{}]*))?$")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_assert"}
FIXTURE_ALWAYS = {"SetUp", "TearDown", "SetUpTestSuite", "TearDownTestSuite", "SetUpTestCase", "TearDownTestCase"}


def strip_comments(text):
    """The text with its comments blanked (new lines kept) and its string and
    character literals as they are; the second result has the literals
    blanked too, for counting braces."""
    code, bare = [], []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            code.append(" " * (j - i))
            bare.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank = re.sub(r"[^\n]", " ", text[i:j])
            code.append(blank)
            bare.append(blank)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            code.append(text[i:j])
            bare.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            code.append(text[i:j])
            bare.append(" " * (j - i))
            i = j
        else:
            code.append(c)
            bare.append(c)
            i += 1
    return "".join(code), "".join(bare)


class Block:
    def __init__(self, kind, name, start, end, parent, extra=None):
        self.kind, self.name, self.start, self.end, self.parent, self.extra = kind, name, start, end, parent, extra
        self.children = []


def blocks(code, bare):
    """Every brace pair with what opened it: a test case, a class, a function
    (or method) or a named lambda; other braces are kept as plain blocks."""
    found, stack = [], []
    last_stop = 0  # the end of the last statement or block at any depth
    for i, c in enumerate(bare):
        if c == "{":
            head = bare[last_stop:i].strip()
            head = re.sub(r"\s+", " ", head)
            parent = stack[-1] if stack else None
            m = TEST_MACRO.search(head)
            at_namespace = parent is None or parent.kind == "namespace"
            if m:
                b = Block("test", m.group(3), i, None, parent, (m.group(1), m.group(2)))
            elif NAMESPACE_HEAD.search(head):
                b = Block("namespace", None, i, None, parent)
            elif (m := CLASS_HEAD.search(head)):
                bases = re.findall(r"\w+", m.group(2) or "")
                b = Block("class", m.group(1), i, None, parent, bases)
            elif (m := LAMBDA_HEAD.search(head)):
                b = Block("function", m.group(1), i, None, parent)
            elif (m := FUNCTION_HEAD.search(head)) and m.group(1) not in KEYWORDS:
                b = Block("function", m.group(1), i, None, parent)
            elif at_namespace and (m := DATA_HEAD.search(head)):
                # A table of cases or values at namespace scope.
                b = Block("function", m.group(1), i, None, parent)
            else:
                b = Block("plain", None, i, None, parent)
            if parent:
                parent.children.append(b)
            found.append(b)
            stack.append(b)
            last_stop = i + 1
        elif c == "}":
            if stack:
                stack.pop().end = i + 1
            last_stop = i + 1
        elif c == ";":
            last_stop = i + 1
    for b in found:
        if b.end is None:
            b.end = len(code)
    return found


def own_text(code, block):
    """A class's text without the bodies of its methods and nested classes."""
    parts, at = [], block.start
    for child in block.children:
        if child.kind in ("function", "class"):
            parts.append(code[at:child.start])
            at = child.end
    parts.append(code[at:block.end])
    return "".join(parts)


def inside_code(block):
    """Inside a test case or a function: a local lambda or class is part of
    that body, not a helper of its own."""
    p = block.parent
    while p is not None:
        if p.kind in ("test", "function"):
            return True
        p = p.parent
    return False


def suite_arguments(code, bare):
    """Suite -> the text of its INSTANTIATE_TEST_SUITE_P / TYPED_TEST_SUITE
    arguments (the values or types its cases run with)."""
    found = {}
    for m in SUITE_ARGUMENTS.finditer(bare):
        depth, j = 1, bare.index("(", m.start()) + 1
        while j < len(bare) and depth:
            depth += {"(": 1, ")": -1}.get(bare[j], 0)
            j += 1
        found[m.group(1)] = found.get(m.group(1), "") + code[m.start():j]
    return found


def select(path, pattern):
    with open(path, encoding="utf-8", errors="replace") as f:
        code, bare = strip_comments(f.read())
    all_blocks = blocks(code, bare)
    helpers = [b for b in all_blocks if b.kind == "function" and not inside_code(b)]
    classes = {b.name: b for b in all_blocks if b.kind == "class"}
    tests = [b for b in all_blocks if b.kind == "test"]

    def text(b):
        return code[b.start:b.end]

    def calls(t, names):
        return any(re.search(r"\b" + re.escape(name) + r"\b", t) for name in names)

    # Helpers that do it, then those that call them, until nothing changes.
    privileged = {b.name for b in helpers if pattern.search(text(b))}
    while True:
        more = {b.name for b in helpers if b.name not in privileged and calls(text(b), privileged)}
        if not more:
            break
        privileged |= more

    def fixture_always(name, seen=()):
        c = classes.get(name)
        if c is None or name in seen:
            return False
        if pattern.search(own_text(code, c)) or calls(own_text(code, c), privileged - {name}):
            return True
        for child in c.children:
            if child.kind == "function" and (child.name in FIXTURE_ALWAYS or child.name in (name, "~" + name)):
                if pattern.search(text(child)) or calls(text(child), privileged):
                    return True
        return any(fixture_always(base, seen + (name,)) for base in c.extra)

    arguments = suite_arguments(code, bare)
    for t in tests:
        macro, suite = t.extra
        body = text(t) + arguments.get(suite, "")
        if pattern.search(body) or calls(body, privileged):
            yield macro, suite, t.name
        elif macro != "TEST" and fixture_always(suite):
            yield macro, suite, t.name


# gtest's full names: "Prefix/Suite.Case/Param" for value-parameterized
# cases, "Suite/Type.Case" for typed ones, "Prefix/Suite/Type.Case" for
# typed-parameterized ones.
FILTER_FORM = {"TEST": "{s}.{c}", "TEST_F": "{s}.{c}", "TEST_P": "*/{s}.{c}/*", "TYPED_TEST": "{s}/*.{c}",
               "TYPED_TEST_P": "*/{s}/*.{c}"}


def main():
    pattern = re.compile(sys.argv[1])
    group_size = int(sys.argv[2])
    suites = {}  # suite -> its filter pieces, in the order of the files
    for path in sys.argv[3:]:
        for macro, suite, case in select(path, pattern):
            piece = FILTER_FORM[macro].format(s=suite, c=case)
            if piece not in suites.setdefault(suite, []):
                suites[suite].append(piece)
    for suite in suites:
        print("suite", suite)
    # Whole suites, largest first, each to the group with the fewest cases.
    count = sum(len(p) for p in suites.values())
    groups = [[] for _ in range(max(1, round(count / group_size)))]
    for suite in sorted(suites, key=lambda s: -len(suites[s])):
        min(groups, key=len).extend(suites[suite])
    for g in groups:
        if g:
            print("group", ":".join(g))
    for pieces in suites.values():
        for piece in pieces:
            print("case", piece)


if __name__ == "__main__":
    main()
