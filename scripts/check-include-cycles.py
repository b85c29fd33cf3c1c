#!/usr/bin/env python3
"""Fails when the shell's includes run in a circle.

Two checks over the quoted #include lines of Vorla_AI/ (library headers are left out):
- no file includes, directly or through others, a file that includes it back;
- no folder includes, through its files, a folder that includes it back: each folder is one
  subject, and subjects depend on each other one way only.
Each circle found is printed with the include lines that make it.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def includes(root):
    files = set()
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(('.h', '.cpp')):
                files.add(os.path.relpath(os.path.join(folder, name), root))
    edges = {}
    for path in sorted(files):
        with open(os.path.join(root, path), encoding='utf-8') as source:
            text = source.read()
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
            if target not in files:
                target = beside if beside in files else None
            if target and target != path:
                edges.setdefault(path, set()).add(target)
    return edges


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


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'Vorla_AI')
    files = includes(root)
    folders, why = {}, {}
    for source, targets in files.items():
        for target in targets:
            a, b = os.path.dirname(source) or '.', os.path.dirname(target) or '.'
            if a != b:
                folders.setdefault(a, set()).add(b)
                why.setdefault((a, b), []).append(f'{source} -> {target}')
    failed = False
    for circle in circles(files):
        failed = True
        print('files in a circle:', ' '.join(circle))
    for circle in circles(folders):
        failed = True
        print('folders in a circle:', ' '.join(circle))
        for a in circle:
            for b in circle:
                for line in why.get((a, b), []):
                    print('   ', line)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
