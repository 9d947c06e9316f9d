#!/usr/bin/env python3
"""Lists the files that would clash in the batched (unity) build of CI: a
file whose file-local name (in an anonymous namespace, or static) is also
defined by another file of the same folder tree. Candidates for
compiled_alone.txt. Usage: scripts/unity_clashes.py src domain core platform infra app
"""
import collections
import os
import re
import sys

FUNCTION_OR_CONSTANT = re.compile(r"^(?:static\s+)?(?:constexpr\s+|inline\s+|const\s+)*[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*(\(|=|\{|\[)")
TYPE = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+([A-Za-z_]\w*)")
ALIAS = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=\s*(.*);")
# The enumerators of an enum that is not scoped are file-local names too.
PLAIN_ENUM = re.compile(r"^enum\s+(?!class\b|struct\b)")
ENUMERATOR = re.compile(r"^\s+([A-Za-z_]\w*)\s*(?:=[^,]*)?,?\s*(?://.*)?$")


def local_names(path):
    names, aliases, local, enumerators = set(), {}, False, False
    for line in open(path, errors="replace"):
        if enumerators:
            if line.startswith("}"):
                enumerators = False
            elif m := ENUMERATOR.match(line):
                names.add(m.group(1))
            continue
        if line.startswith("namespace {"):
            local = True
            continue
        if local and line.startswith("}  // namespace"):
            local = False
            continue
        if not local and not line.startswith(("static ", "constexpr ")):
            continue
        # Namespace aliases may be declared again alike.
        if line.startswith((" ", "\t", "#", "//", "}", "return", "namespace ")):
            continue
        if PLAIN_ENUM.match(line):
            if "{" in line and line.rstrip().endswith("};"):  # all on one line
                inner = line[line.index("{") + 1:line.rindex("}")]
                names.update(m.group(1) for m in re.finditer(r"([A-Za-z_]\w*)\s*(?:=[^,]*)?(?:,|$)", inner))
            else:
                enumerators = True
        if m := ALIAS.match(line):
            aliases[m.group(1)] = m.group(2).strip()
        elif m := TYPE.match(line) or FUNCTION_OR_CONSTANT.match(line):
            names.add(m.group(1))
    return names, aliases


def main():
    root, folders = sys.argv[1], sys.argv[2:]
    clashing = set()
    for folder in folders:
        defined = collections.defaultdict(set)
        alias_targets = collections.defaultdict(set)
        for where, _, files in os.walk(os.path.join(root, folder)):
            if "/extra" in where:
                continue
            for name in files:
                if not name.endswith(".cpp"):
                    continue
                path = os.path.relpath(os.path.join(where, name), root)
                names, aliases = local_names(os.path.join(root, path))
                for n in names:
                    defined[n].add(path)
                for n, target in aliases.items():
                    alias_targets[n].add((path, target))
        for n, uses in alias_targets.items():
            # The same alias declared twice is allowed; two different ones clash.
            if len({target for _, target in uses}) > 1 or n in defined:
                defined[n].update(path for path, _ in uses)
        for n, paths in defined.items():
            if len(paths) > 1:
                clashing.update(sorted(paths)[1:])
    for path in sorted(clashing):
        print(path)


if __name__ == "__main__":
    main()
