#!/usr/bin/env python3
"""Fails when a product file includes a header of a folder that its library
does not link directly (target_link_libraries in the folder's CMakeLists.txt),
or when the link graph has a cycle. Prints the graph with --graph."""
import os, re, sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
folders = ["platform", "log", "digest", "random", "bignum", "cipher", "x509",
           "stream", "tls", "app"]
include_re = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/[^"]+"', re.M)
link_re = re.compile(r'target_link_libraries\(\s*(\w+)\s+(?:PUBLIC|PRIVATE|INTERFACE)\s+([^)]*)\)')

links = {}
for f in folders:
    text = open(os.path.join(root, f, "CMakeLists.txt")).read()
    deps = set()
    for target, libs in link_re.findall(text):
        if target == f:
            deps |= {l for l in libs.split() if l in folders}
    links[f] = deps

def cycle():
    state = {}
    def visit(n, path):
        if state.get(n) == 1:
            return path[path.index(n):] + [n]
        if state.get(n) == 2:
            return None
        state[n] = 1
        for d in sorted(links[n]):
            c = visit(d, path + [n])
            if c:
                return c
        state[n] = 2
        return None
    for n in folders:
        c = visit(n, [])
        if c:
            return c
    return None

bad = []
c = cycle()
if c:
    bad.append("link cycle: " + " -> ".join(c))
for f in folders:
    for dirpath, _, names in os.walk(os.path.join(root, f)):
        for n in sorted(names):
            if not n.endswith((".h", ".cpp", ".cc")):
                continue
            path = os.path.join(dirpath, n)
            for inc in include_re.findall(open(path, errors="replace").read()):
                if inc in folders and inc != f and inc not in links[f]:
                    bad.append(f"{os.path.relpath(path, root)} includes {inc}/ but {f} does not link {inc}")

if "--graph" in sys.argv:
    for f in folders:
        print(f"{f:9} -> {' '.join(d for d in folders if d in links[f]) or '(nothing)'}")
for b in bad:
    print(b, file=sys.stderr)
sys.exit(1 if bad else 0)
