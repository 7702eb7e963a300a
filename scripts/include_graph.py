#!/usr/bin/env python3
"""The include graph of the program's units (a unit: NAME.h with NAME.cpp).

Prints each unit with its line count and the units it includes, then every
cycle (a unit that reaches itself again through the includes). Exits 1 when
there is a cycle, so that a test keeps the graph free of them; units above
--max-lines are listed as a reminder, not a failure.

    python3 scripts/include_graph.py [--max-lines=700] [--quiet]
"""
import os
import re
import sys

FOLDERS = ["platform", "support", "common", "service", "configurator"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)


def units(root):
    found = {}
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            stem, ext = os.path.splitext(name)
            if ext in (".h", ".cpp"):
                found.setdefault(stem, []).append(os.path.join(root, folder, name))
    return found


def edges(found):
    graph = {}
    for unit, files in found.items():
        targets = set()
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                targets.update(INCLUDE.findall(f.read()))
        graph[unit] = sorted(t for t in targets if t in found and t != unit)
    return graph


def cycles(graph):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return result


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    max_lines = 700
    quiet = "--quiet" in sys.argv
    for arg in sys.argv[1:]:
        if arg.startswith("--max-lines="):
            max_lines = int(arg.split("=", 1)[1])
    found = units(root)
    graph = edges(found)
    large = []
    for unit in sorted(graph):
        lines = {os.path.basename(p): sum(1 for _ in open(p, encoding="utf-8", errors="replace")) for p in found[unit]}
        biggest = max(lines.values())
        if biggest > max_lines:
            large.append((unit, biggest))
        if not quiet:
            sizes = ", ".join(f"{name} {count}" for name, count in sorted(lines.items()))
            print(f"{unit} ({sizes}) -> {' '.join(graph[unit]) or '-'}")
    found_cycles = cycles(graph)
    for unit, count in large:
        print(f"larger than {max_lines} lines: {unit} ({count})")
    for component in found_cycles:
        print("cycle: " + " <-> ".join(component))
    print(f"{len(graph)} units, {len(found_cycles)} cycles")
    return 1 if found_cycles else 0


if __name__ == "__main__":
    sys.exit(main())
