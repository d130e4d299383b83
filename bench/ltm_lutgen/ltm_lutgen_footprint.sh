#!/usr/bin/env bash
# bench/ltm_lutgen/ltm_lutgen_footprint.sh [BUILD_DIR [MODE...]]: the distinct 64-byte
# lines one LTM generator frame reads and writes, static and rebuilding (MODE static or
# rebuild, both by default; each takes minutes under lackey), by the array they lie
# in, from valgrind's lackey trace of the frame between ltm_lutgen_footprint's markers.
# Ranges listed first win where they overlap (the generator object holds arrays
# named on their own); unnamed heap lines are the generator's own vectors.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${1:-build}"
shift || true
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(static rebuild)
bin="$dir/bench/ltm_lutgen/ltm_lutgen_footprint"
command -v valgrind >/dev/null || { echo "footprint: valgrind not installed" >&2; exit 0; }
[ -x "$bin" ] || { echo "footprint: $bin not built" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for mode in "${modes[@]}"; do
  valgrind --tool=lackey --trace-mem=yes --log-file="$work/trace" "$bin" "$mode" >"$work/out"
  python3 - "$work/out" "$work/trace" "$mode" <<'PY'
import sys
out, trace, mode = sys.argv[1:4]
ranges, markers = [], {}
for line in open(out):
    f = line.split()
    if f[0] == "range":
        ranges.append((" ".join(f[1:-2]), int(f[-2], 16), int(f[-1], 16)))
    elif f[0] == "marker":
        markers[f[1]] = int(f[2], 16)
lines, inside, instr = {}, False, 0
for line in open(trace):
    if len(line) < 3 or line[0] == "=":
        continue
    kind = line[:2].strip()
    addr, size = line[3:].split(",")
    a = int(addr, 16)
    if not inside:
        inside = kind in ("S", "M") and a == markers["begin"]
        continue
    if kind in ("S", "M") and a == markers["end"]:
        break
    if kind == "I":
        instr += 1
        continue
    last = a + int(size) - 1
    for l in range(a >> 6, (last >> 6) + 1):
        lines[l] = lines.get(l, "") + ("w" if kind in ("S", "M") else "r")
by = {}
for l, use in lines.items():
    a = l << 6
    name = next((n for n, b, e in ranges if b <= a + 63 and a < e), "generator's heap vectors")
    r, w = by.get(name, (0, 0))
    by[name] = (r + 1, w + ("w" in use))
total = sum(n for n, _ in by.values())
print(f"== footprint of one {mode} frame: {total} distinct 64-byte lines "
      f"({total * 64 // 1024} KB), {sum(w for _, w in by.values())} of them written, "
      f"{instr} instructions")
for name, (n, w) in sorted(by.items(), key=lambda kv: -kv[1][0]):
    print(f"  {n:6d} lines ({w:5d} written)  {name}")
PY
done
