#!/usr/bin/env python3
"""Puts a target's files into batches for the batched (unity) build of CI so
that no two files of one batch define the same file-local name, nor pull in
two different headers that each define a type of one name (in different
namespaces: a using-directive of one file would make the name ambiguous for
the files after it): files that clash are simply kept in different batches
instead of being compiled alone. Files named in the alone list (macros, X11
headers) get no batch.

With --by-headers, files that pull in the same headers go together: a
header is parsed once per batch, so a batch whose files all do without the
application object's header never parses it. Without, neighbouring files
(which share most headers) fill the batches in the given order.

Usage: scripts/unity_groups.py [--by-headers] ROOT ALONE_LIST SIZE FILE...
FILE paths are absolute or relative to ROOT; ALONE_LIST holds paths relative
to ROOT. Prints "BATCH PATH" for every batched file.
"""
import collections
import functools
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unity_clashes import FUNCTION_OR_CONSTANT, TYPE, local_names  # noqa: E402

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEARCH = [os.path.join(PROJECT, "src"), os.path.join(PROJECT, "tests")]
INCLUDE = re.compile(r'^#include "([^"]+)"')
# A type at namespace level; "Outer::Inner" is the definition of a member
# declared elsewhere. A line ending in ";" without "{" only declares it.
TYPE_DEFINITION = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+([A-Za-z_]\w*)(?!\w|\s*::)")


def resolve(include, where):
    for folder in [os.path.dirname(where)] + SEARCH:
        path = os.path.normpath(os.path.join(folder, include))
        if os.path.isfile(path):
            return path
    return None


@functools.lru_cache(maxsize=None)
def includes(path):
    """The project headers a file pulls in, directly or through others."""
    found = set()
    pending = [path]
    while pending:
        current = pending.pop()
        for line in open(current, errors="replace"):
            m = INCLUDE.match(line)
            if m and (header := resolve(m.group(1), current)) and header not in found:
                found.add(header)
                pending.append(header)
    return frozenset(found)


@functools.lru_cache(maxsize=None)
def declared(header):
    """Names a header declares at namespace level: a file-local name equal to
    one of them is ambiguous in a batch where another file made the header's
    namespace visible."""
    names = set()
    for line in open(header, errors="replace"):
        if m := TYPE.match(line) or FUNCTION_OR_CONSTANT.match(line):
            names.add(m.group(1))
    return frozenset(names)


@functools.lru_cache(maxsize=None)
def defined_types(header):
    names = set()
    for line in open(header, errors="replace"):
        line = line.split("//")[0].rstrip()
        if (m := TYPE_DEFINITION.match(line)) and ("{" in line or not line.endswith(";")):
            names.add(m.group(1))
    return frozenset(names)


class Names:
    """What a file, or a batch of files, brings into one unit: its file-local
    names, its aliases (name -> targets), the names its headers declare and
    the types they define (name -> the headers defining it)."""

    def __init__(self):
        self.local, self.aliases, self.seen = set(), collections.defaultdict(set), set()
        self.types = collections.defaultdict(set)

    def add(self, other):
        self.local |= other.local
        self.seen |= other.seen
        for n, targets in other.aliases.items():
            self.aliases[n] |= targets
        for n, headers in other.types.items():
            self.types[n] |= headers


def names_of(path):
    names = Names()
    local, aliases = local_names(path)
    names.local = set(local)
    for n, target in aliases.items():
        names.aliases[n].add(target)
    for header in includes(path):
        names.seen |= declared(header)
        for n in defined_types(header):
            names.types[n].add(header)
    return names


def clashes(a, b):
    """An alias clashes only with a different alias or a definition of the same
    name; a file-local name also with a name the other side's headers declare;
    a type with one of its name that the other side has from another header
    (a side that pulls in both headers itself copes with them)."""
    if a.local & (b.local | b.seen | b.aliases.keys()) or b.local & (a.seen | a.aliases.keys()):
        return True
    if any(n in b.types and b.types[n] != headers for n, headers in a.types.items()):
        return True
    return any(n in b.aliases and (b.aliases[n] | targets) != targets for n, targets in a.aliases.items()) or any(
        n in a.aliases and (a.aliases[n] | targets) != targets for n, targets in b.aliases.items())


@functools.lru_cache(maxsize=None)
def header_weight(header):
    return os.path.getsize(header)


def weight(headers):
    return sum(header_weight(h) for h in headers)


def by_headers(paths, size):
    """Yields (batch, path). The files with the most header text go first, each
    into the batch it adds the least header text to; a file whose headers are
    mostly new to every batch starts another while fewer batches than needed
    exist. Files that clash never share a batch."""
    heaviest_first = sorted(paths, key=lambda p: (-weight(includes(p)), p))
    wanted = -(-len(paths) // size)
    batches = []  # each: [Names, headers, count]
    for path in heaviest_first:
        keys, headers = names_of(path), includes(path)
        best, best_added = None, None
        for index, (names, present, count) in enumerate(batches):
            if count < size and not clashes(keys, names):
                added = weight(headers - present)
                if best is None or added < best_added:
                    best, best_added = index, added
        if best is None or (len(batches) < wanted and best_added * 2 > weight(headers)):
            batches.append([Names(), set(), 0])
            best = len(batches) - 1
        batches[best][0].add(keys)
        batches[best][1].update(headers)
        batches[best][2] += 1
        yield best, path


def main():
    args = sys.argv[1:]
    grouped = args[0] == "--by-headers"
    if grouped:
        args = args[1:]
    root, alone_list, size, files = args[0], args[1], int(args[2]), args[3:]
    alone = set()
    for line in open(alone_list):
        line = line.strip()
        if line and not line.startswith("#"):
            alone.add(os.path.normpath(os.path.join(root, line)))
    if grouped:
        batchable = {}
        for f in files:
            path = os.path.normpath(os.path.join(root, f))
            if path not in alone:
                batchable[path] = f
        for batch, path in by_headers(list(batchable), size):
            print(batch, batchable[path])
        return
    batches = []  # each: [Names of its files, count]
    open_batches = collections.deque()
    for f in files:
        path = os.path.normpath(os.path.join(root, f))
        if path in alone:
            continue
        keys = names_of(path)
        # First fit among the few batches still filling keeps neighbouring
        # files (which share most headers) together.
        chosen = None
        for index in open_batches:
            batch = batches[index]
            if batch[1] < size and not clashes(keys, batch[0]):
                chosen = index
                break
        if chosen is None:
            batches.append([Names(), 0])
            chosen = len(batches) - 1
            open_batches.append(chosen)
            if len(open_batches) > 4:
                open_batches.popleft()
        batches[chosen][0].add(keys)
        batches[chosen][1] += 1
        if batches[chosen][1] == size and chosen in open_batches:
            open_batches.remove(chosen)
        print(chosen, f)


if __name__ == "__main__":
    main()
