#!/usr/bin/env python3
"""Checks the includes of the program's sources against the declared order of
layers and of the subsystems inside them (src/subsystems.txt).

    check_subsystems.py [SOURCE_DIR [ORDER_FILE]]

SOURCE_DIR defaults to the src/ folder beside this script's folder, ORDER_FILE
to SOURCE_DIR/subsystems.txt. Prints one line per offence and exits 1 when
there is any, 0 when the tree keeps the order.

A file belongs to the sub-folder of its layer it lies in (at any depth), or
to the layer itself when it lies directly in the layer's folder. An include is
allowed when it names a file of its own subsystem, of a subsystem its own
subsystem is declared to build on (directly or through others), or of a
lower layer. An include path with a ".." part is refused outright: resolved
from the including file's folder it could reach any folder, past the
include roots the build gives each layer.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.cpp', '.hpp', '.h', '.cc', '.hh', '.ipp', '.inl')


class OrderError(Exception):
    pass


def find_cycle(graph):
    """One cycle of the graph as a list of nodes (first repeated last), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 'open':
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 'done'
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def closure(graph, start):
    seen = set()
    todo = list(graph.get(start, ()))
    while todo:
        node = todo.pop()
        if node not in seen:
            seen.add(node)
            todo.extend(graph.get(node, ()))
    return seen


class Order:
    """The declared order: layers, and subsystems made of folders."""

    def __init__(self, text, src):
        self.layer_deps = {}      # layer -> layers it names
        self.subsystem_of = {}    # folder key ("infra", "infra/ftp") -> subsystem name
        self.wildcards = {}       # layer -> subsystem holding every sub-folder ("app/*")
        self.subsystem_deps = {}  # subsystem -> subsystems it names
        self.line_of = {}
        pending = []
        for number, raw in enumerate(text.splitlines(), 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            if ':' not in line:
                raise OrderError(f'line {number}: "{raw.strip()}" has no ":"')
            left, right = (part.split() for part in line.split(':', 1))
            if left and left[0] == 'layer':
                if len(left) != 2:
                    raise OrderError(f'line {number}: "layer NAME: LAYERS…" names one layer')
                self.layer_deps[left[1]] = set(right)
                continue
            if not left:
                raise OrderError(f'line {number}: no folder before ":"')
            pending.append((number, left, right))
        for layer, deps in self.layer_deps.items():
            for dep in deps:
                if dep not in self.layer_deps:
                    raise OrderError(f'layer {layer} names {dep}, which is no declared layer')
        cycle = find_cycle(self.layer_deps)
        if cycle:
            raise OrderError('the layers form a cycle: ' + ' -> '.join(cycle))
        for number, left, right in pending:
            name = left[0]
            if name in self.subsystem_deps:
                raise OrderError(f'line {number}: subsystem {name} is declared twice')
            self.subsystem_deps[name] = set()
            self.line_of[name] = number
            layers = set()
            for folder in left:
                if folder.split('/')[0] not in self.layer_deps:
                    raise OrderError(f'line {number}: {folder.split("/")[0]} is no declared layer')
                layers.add(folder.split('/')[0])
                if folder.endswith('/*'):
                    layer = folder[:-2]
                    if '/' in layer or layer in self.wildcards:
                        raise OrderError(f'line {number}: "{folder}" must be LAYER/* and appear once')
                    self.wildcards[layer] = name
                    continue
                if folder.count('/') > 1:
                    raise OrderError(f'line {number}: {folder} is deeper than a sub-folder of a layer')
                if folder in self.subsystem_of:
                    raise OrderError(f'line {number}: folder {folder} is already in {self.subsystem_of[folder]}')
                if not os.path.isdir(os.path.join(src, folder)):
                    raise OrderError(f'line {number}: there is no folder {folder}')
                self.subsystem_of[folder] = name
            if len(layers) > 1:
                raise OrderError(f'line {number}: one subsystem spans the layers {" ".join(sorted(layers))}')
            self.subsystem_deps[name] = set(right)
        for name, deps in self.subsystem_deps.items():
            resolved = set()
            for dep in deps:
                target = self.subsystem_of_key(dep)
                if target is None:
                    raise OrderError(f'line {self.line_of[name]}: {name} names {dep}, which no line declares')
                if dep.split('/')[0] != name.split('/')[0]:
                    raise OrderError(f'line {self.line_of[name]}: {name} names {dep} of another layer '
                                     '(layers are ordered by their "layer" lines)')
                if target != name:
                    resolved.add(target)
            self.subsystem_deps[name] = resolved
        cycle = find_cycle(self.subsystem_deps)
        if cycle:
            raise OrderError('the subsystems form a cycle: ' + ' -> '.join(cycle))
        self.below = {name: closure(self.subsystem_deps, name) for name in self.subsystem_deps}
        self.layers_below = {layer: closure(self.layer_deps, layer) for layer in self.layer_deps}

    def subsystem_of_key(self, key):
        if key in self.subsystem_of:
            return self.subsystem_of[key]
        layer = key.split('/')[0]
        if '/' in key and layer in self.wildcards:
            return self.wildcards[layer]
        return None


def folder_key(rel_path):
    """'infra/ftp/a/b.cpp' -> 'infra/ftp'; 'infra/a.cpp' -> 'infra'; 'main.cpp' -> None."""
    parts = rel_path.split('/')
    if len(parts) == 1:
        return None
    if len(parts) == 2:
        return parts[0]
    return parts[0] + '/' + parts[1]


def sources(src):
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, src).replace(os.sep, '/'), path


def resolve(src, including_dir, kind, spelled):
    """The included file relative to SOURCE_DIR, as the compiler finds it, or
    None when it lies outside the sources (the library's and generated headers)."""
    candidates = []
    if kind == '"':
        candidates.append(os.path.join(including_dir, spelled))
    candidates.append(os.path.join(src, spelled))
    for candidate in candidates:
        if os.path.isfile(candidate):
            rel = os.path.relpath(os.path.realpath(candidate), os.path.realpath(src)).replace(os.sep, '/')
            return None if rel.startswith('../') else rel
    return None


def check(src, order):
    offences = []
    undeclared = set()
    for rel, path in sources(src):
        key = folder_key(rel)
        if key is None:
            continue  # the program's start-up may include every layer
        layer = key.split('/')[0]
        own = order.subsystem_of_key(key)
        if layer not in order.layer_deps:
            undeclared.add(f'{layer} is no declared layer')
            continue
        if own is None:
            undeclared.add(f'folder {key} is declared by no line')
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, spelled = m.groups()
            where = f'{rel}:{number}: #include {kind}{spelled}{">" if kind == "<" else chr(34)}'
            if '..' in spelled.replace('\\', '/').split('/'):
                offences.append(f'{where}: an include path with ".." may reach past its layer; '
                                'name the file from its layer\'s folder')
                continue
            target = resolve(src, os.path.dirname(path), kind, spelled)
            if target is None:
                continue
            target_key = folder_key(target)
            if target_key is None:
                offences.append(f'{where}: {target} is the program\'s start-up, which nothing includes')
                continue
            target_layer = target_key.split('/')[0]
            if target_layer != layer:
                if target_layer not in order.layers_below[layer]:
                    offences.append(f'{where}: layer {layer} may not include layer {target_layer}')
                continue
            theirs = order.subsystem_of_key(target_key)
            if theirs is None or theirs == own or theirs in order.below[own]:
                continue
            offences.append(f'{where}: {own} may not include {theirs} ({target})')
    return sorted(undeclared) + offences


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.join(os.path.dirname(here), 'src')
    order_file = argv[2] if len(argv) > 2 else os.path.join(src, 'subsystems.txt')
    try:
        with open(order_file, encoding='utf-8') as f:
            order = Order(f.read(), src)
    except (OSError, OrderError) as e:
        print(f'{order_file}: {e}')
        return 1
    offences = check(src, order)
    for offence in offences:
        print(offence)
    if offences:
        print(f'{len(offences)} include(s) break the order declared in {order_file}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
