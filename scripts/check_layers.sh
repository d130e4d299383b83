#!/usr/bin/env bash
# scripts/check_layers.sh [ROOT]: derives which folder includes which from the quoted
# #include lines of every .h/.cpp in the service's folders, prints that graph, and
# fails (exit 1) on a cycle or on an include of a folder above the includer.
#
# The folders, lowest first; each may include only folders below it:
#   include/      records and interfaces shared across boundaries
#   core/         feature base, queues, service states, log, payload, event loop, server
#   access/       light sensor, subjects, refreshers, driver probes
#   features      ltm/lutgen, ltm/feature, ltm/client, kiv, ek (see FEATURE_USES)
#   service/      the composition root: the factory and the entry object
# platform/ (the platform stand-ins) lies below all of them; includes of it, of the
# system and of files outside the tree are not edges.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

python3 - "$root" <<'EOF'
import os
import re
import sys

root = sys.argv[1]
RANK = {"include": 0, "core": 1, "access": 2, "ltm/lutgen": 3, "ltm/feature": 3,
        "ltm/client": 3, "kiv": 3, "ek": 3, "service": 4}
# Which feature may include which: the LTM feature and the LTM client use the
# generators' trace section (they reach each other through include/); Kiv and Ek
# stand alone.
FEATURE_USES = {
    "ltm/lutgen": set(),
    "ltm/feature": {"ltm/lutgen"},
    "ltm/client": {"ltm/lutgen"},
    "kiv": set(),
    "ek": set(),
}
# Longest first, so that ltm/feature/x.h belongs to ltm/feature.
FOLDERS = sorted(RANK, key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel):
    for f in FOLDERS:
        if rel == f or rel.startswith(f + "/"):
            return f
    return None


def resolve(path, src_dir):
    # The compiler's order: beside the includer, then the include directories
    # (include/ and the tree's root).
    for base in (src_dir, os.path.join(root, "include"), root):
        full = os.path.normpath(os.path.join(base, path))
        if os.path.isfile(full):
            return os.path.relpath(full, root)
    return None


edges = {}  # (from, to) -> first "file: include" that makes the edge
for top in sorted(set(f.split("/")[0] for f in FOLDERS)):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith((".h", ".cpp")):
                continue
            src = os.path.join(dirpath, name)
            src_rel = os.path.relpath(src, root)
            src_folder = folder_of(src_rel)
            if src_folder is None:
                continue
            with open(src, encoding="utf-8", errors="replace") as text:
                for line in text:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(m.group(1), dirpath)
                    to = folder_of(target) if target else None
                    if to is None or to == src_folder:
                        continue
                    edges.setdefault((src_folder, to), f"{src_rel}: \"{m.group(1)}\"")

graph = {f: sorted(t for (s, t) in edges if s == f) for f in RANK}
print("folder graph (folder -> folders it includes):")
for f in sorted(RANK, key=lambda f: (RANK[f], f)):
    print(f"  {f:12} -> {' '.join(graph[f]) if graph[f] else '(nothing)'}")

failed = False
for (s, t), where in sorted(edges.items()):
    allowed = RANK[t] < RANK[s] or (RANK[s] == RANK[t] and t in FEATURE_USES.get(s, set()))
    if not allowed:
        print(f"forbidden edge: {s} -> {t} ({where})")
        failed = True

# Any cycle, whatever the ranks say (they may be edited wrongly one day).
state = {}
stack = []


def visit(f):
    global failed
    state[f] = "open"
    stack.append(f)
    for t in graph[f]:
        if state.get(t) == "open":
            cycle = stack[stack.index(t):] + [t]
            print("cycle: " + " -> ".join(cycle))
            failed = True
        elif t not in state:
            visit(t)
    stack.pop()
    state[f] = "done"


for f in sorted(RANK):
    if f not in state:
        visit(f)

if failed:
    sys.exit(1)
print("layers: one-way, no cycle")
EOF
