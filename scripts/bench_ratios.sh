#!/usr/bin/env bash
# scripts/bench_ratios.sh FILE...: one table of every line "ratio NAME: X.XXx (goal OP Yx)"
# in the benchmark output FILEs (or standard input), each ratio beside its goal and
# whether it is met (OP is <=, <, >= or >). Any benchmark can add a row by printing
# such a line.
set -euo pipefail
cat "$@" | sed 's/\x1b\[[0-9;]*m//g' | awk '
  match($0, /^ratio .*: [0-9.]+x \(goal (<=|<|>=|>) [0-9.]+x\)$/) {
    line = $0
    sub(/^ratio /, "", line)
    name = line; sub(/: [0-9.]+x \(goal .*$/, "", name)
    value = line; sub(/^.*: /, "", value); sub(/x \(goal .*$/, "", value)
    goal = line; sub(/^.*\(goal /, "", goal); sub(/\)$/, "", goal)
    op = goal; sub(/ .*$/, "", op)
    bound = goal; sub(/^[<>=]+ /, "", bound); sub(/x$/, "", bound)
    v = value + 0; b = bound + 0
    met = (op == "<=" && v <= b) || (op == "<" && v < b) || (op == ">=" && v >= b) || (op == ">" && v > b)
    n++; names[n] = name; values[n] = value "x"; goals[n] = goal; mets[n] = met ? "met" : "NOT MET"
    if (length(name) > width) width = length(name)
  }
  END {
    if (n == 0) { print "== ratios: none printed"; exit }
    print "== ratios"
    printf "%-" width "s  %9s  %-10s  %s\n", "figure", "ratio", "goal", ""
    for (i = 1; i <= n; i++)
      printf "%-" width "s  %9s  %-10s  %s\n", names[i], values[i], goals[i], mets[i]
  }'
