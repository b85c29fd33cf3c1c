#!/usr/bin/env python3
"""Fails when the libraries' includes run in a circle or climb up the layering.

Every library's quoted #include lines are read (geometry/, core/, chat/ and Vorla_AI/) and
resolved as the compiler does: beside the including file first, then from the roots of its own
library and of the libraries below it. A header and its source are one unit: a source that
includes a header which includes back into its unit closes a circle. A source without a header
of its own (NotchModelOperations.cpp) belongs to the unit of the header its name extends
(NotchModel.h). Three checks:
- no unit includes, directly or through others, a unit that includes it back;
- no folder includes, through its units, a folder that includes it back: each folder is one
  subject, and subjects depend on each other one way only;
- no unit includes one of a library above its own. The layering, bottom up: NotchGeometry
  (geometry/), VorlaWire (the part of core/ its CMake list names), VorlaCore (the rest of
  core/), RorUdad (chat/), the shell (Vorla_AI/).
Each finding is printed with the include lines that make it.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = ('.h', '.cpp')

# (folder, layer name), bottom up. core/ holds two layers, told apart by its CMake list.
LIBRARIES = [('geometry', 'NotchGeometry'), ('core', 'VorlaCore'), ('chat', 'RorUdad'),
             ('Vorla_AI', 'Vorla_AI')]
LAYERS = ['NotchGeometry', 'VorlaWire', 'VorlaCore', 'RorUdad', 'Vorla_AI']
# The CMake variables that list VorlaWire's sources.
WIRE_LIST = re.compile(r'\b(?:set|list)\s*\(\s*(?:APPEND\s+)?VORLA_WIRE_\w*([^)]*)\)')


def library_files(top):
    """Every source and header path (relative to top), by library folder."""
    files = {}
    for library, _ in LIBRARIES:
        found = set()
        for folder, _, names in os.walk(os.path.join(top, library)):
            for name in names:
                if name.endswith(SOURCES):
                    found.add(os.path.relpath(os.path.join(folder, name), top))
        files[library] = found
    return files


def wire_sources(top):
    """The core/ paths that VorlaWire is built from."""
    with open(os.path.join(top, 'core', 'CMakeLists.txt'), encoding='utf-8') as cmake:
        text = cmake.read()
    listed = {os.path.join('core', token) for block in WIRE_LIST.findall(text)
              for token in block.split() if token.endswith(SOURCES)}
    if not listed:
        sys.exit('core/CMakeLists.txt lists no VorlaWire source: the layering cannot be told')
    return listed


def units(files):
    """The unit of each file: its path without the extension, a lone source joined to the
    header whose name its own extends."""
    unit = {}
    headers = {path[:-2] for path in files if path.endswith('.h')}
    for path in sorted(files):
        stem = os.path.splitext(path)[0]
        if path.endswith('.cpp') and stem not in headers:
            folder, name = os.path.split(stem)
            owners = [h for h in headers
                      if os.path.dirname(h) == folder and name.startswith(os.path.basename(h))]
            if owners:
                stem = max(owners, key=len)
        unit[path] = stem
    return unit


def resolve(path, target, library, all_files):
    """The file an #include "target" in `path` names, or None for one outside the libraries
    (Qt's, a generated file). Beside the includer first, then its own library's root, then
    the other libraries' roots from the nearest below it down, then those above it (which the
    layering check reports)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
    if beside in all_files:
        return beside
    order = [name for name, _ in LIBRARIES]
    mine = order.index(library)
    roots = [library] + order[mine - 1::-1] if mine else [library]
    roots += order[mine + 1:]
    for root in roots:
        candidate = os.path.normpath(os.path.join(root, target))
        if candidate in all_files:
            return candidate
    return None


def circles(edges):
    """The strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]
    nodes = sorted(set(edges) | {t for targets in edges.values() for t in targets})

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in nodes:
        if node not in index:
            visit(node)
    return found


def print_circle(kind, circle, edges, why):
    print(f'{kind} in a circle:', ' '.join(circle))
    members = set(circle)
    for a in circle:
        for b in sorted(edges.get(a, ())):
            if b in members:
                for line in why[(a, b)]:
                    print('   ', line)


def main():
    top = os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..'))
    by_library = library_files(top)
    for library, files in by_library.items():
        if not files:
            sys.exit(f'{library}/ holds no source: the list of libraries is out of date')
    all_files = set().union(*by_library.values())
    wire = wire_sources(top)
    unit = units(all_files)

    def layer(path, library):
        if library == 'core':
            return 'VorlaWire' if unit_files[unit[path]] & wire else 'VorlaCore'
        return dict(LIBRARIES)[library]

    unit_files = {}
    for path, stem in unit.items():
        unit_files.setdefault(stem, set()).add(path)

    unit_edges, unit_why = {}, {}
    folder_edges, folder_why = {}, {}
    climbs = []
    for library, _ in LIBRARIES:
        for path in sorted(by_library[library]):
            with open(os.path.join(top, path), encoding='utf-8') as source:
                text = source.read()
            for match in INCLUDE.finditer(text):
                target = resolve(path, match.group(1), library, all_files)
                if target is None:
                    continue
                line = f'{path} -> {target}'
                target_library = target.split(os.sep, 1)[0]
                below, above = layer(path, library), layer(target, target_library)
                if LAYERS.index(above) > LAYERS.index(below):
                    climbs.append(f'{below} below {above}: {line}')
                a, b = unit[path], unit[target]
                if a != b:
                    unit_edges.setdefault(a, set()).add(b)
                    unit_why.setdefault((a, b), []).append(line)
                fa, fb = os.path.dirname(path), os.path.dirname(target)
                if fa != fb:
                    folder_edges.setdefault(fa, set()).add(fb)
                    folder_why.setdefault((fa, fb), []).append(line)

    failed = False
    for circle in circles(unit_edges):
        failed = True
        print_circle('units', circle, unit_edges, unit_why)
    for circle in circles(folder_edges):
        failed = True
        print_circle('folders', circle, folder_edges, folder_why)
    for line in climbs:
        failed = True
        print('includes a library above its own:', line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
