#!/usr/bin/env bash
# scripts/bench_instructions.sh [DIR]: instructions per frame of the generator
# benchmarks and of the Kiv frame beside its library call, counted under callgrind
# where hardware counters are refused, with each goal's ratio printed as a line
# "ratio NAME (instructions): X.XXx (goal <= Yx)" for bench_ratios.sh.
#
# Every case runs alone under callgrind, which dumps its counts when the timed loop
# starts and again when it ends: the second dump of the last run holds that run's
# iterations only, none of the set-up around them. Two runs of different lengths
# then give instructions per iteration as a difference, which also drops what the
# harness pays once per run. The installed Google Benchmark cannot fix an iteration
# count, so the lengths come from two minimum times and the counts it reports.
# Instructions are counted on what valgrind's CPU offers (AVX2 on x86-64), so the
# run-time dispatched kernels take the same path in every run.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"

if ! command -v valgrind >/dev/null; then
  echo "bench_instructions: valgrind not installed, no instruction counts" >&2
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# loop_instructions OUT_PREFIX: the instructions of the last timed loop's dump.
loop_instructions() {
  local last="" k
  for ((k = 1; ; k++)); do
    [ -f "$1.$k" ] || break
    if grep -q '^desc: Trigger: --dump-before=benchmark::State::FinishKeepRunning' "$1.$k"; then
      last="$1.$k"
    fi
  done
  [ -n "$last" ] || return 1
  awk '/^summary:/ { print $2; exit }' "$last"
}

# per_iteration BIN CASE: instructions of one iteration of the benchmark CASE.
per_iteration() {
  local bin="$1" name="$2" min iters count
  local -a n=() i=()
  for min in 0.2 1; do
    rm -f "$work"/cg.*
    valgrind --tool=callgrind --callgrind-out-file="$work/cg" \
      --dump-after='benchmark::State::StartKeepRunning()' \
      --dump-before='benchmark::State::FinishKeepRunning()' \
      "$bin" --benchmark_filter="^${name}\$" --benchmark_min_time="$min" \
      --benchmark_repetitions=1 --benchmark_color=false >"$work/out" 2>"$work/err" || return 1
    iters="$(sed 's/\x1b\[[0-9;]*m//g' "$work/out" |
      awk -v c="$name" '$1 == c && $3 == "ns" { print $6; exit }')"
    count="$(loop_instructions "$work/cg")" || return 1
    [ -n "$iters" ] && [ "$iters" -gt 0 ] || return 1
    n+=("$iters")
    i+=("$count")
  done
  if [ "${n[1]}" -gt "${n[0]}" ]; then
    echo $(( (i[1] - i[0]) / (n[1] - n[0]) ))
  else
    echo $(( i[1] / n[1] ))
  fi
}

declare -A ir=()
# measure LABEL BIN CASE: prints and keeps one case's instructions per iteration.
measure() {
  local label="$1" bin="$dir/bench/$2" name="$3" v
  if [ ! -x "$bin" ]; then
    echo "instructions $label: $bin not built" >&2
    return 0
  fi
  if ! v="$(per_iteration "$bin" "$name")"; then
    echo "instructions $label: $name did not run under callgrind" >&2
    return 0
  fi
  ir[$label]="$v"
  printf 'instructions %s (%s): %d per iteration\n' "$label" "$name" "$v"
}

# ratio LABEL NUMERATOR DENOMINATOR GOAL
ratio() {
  local num="${ir[$2]:-}" den="${ir[$3]:-}"
  [ -n "$num" ] && [ -n "$den" ] && [ "$den" -gt 0 ] || return 0
  awk -v l="$1" -v a="$num" -v b="$den" -v g="$4" \
    'BEGIN { printf "ratio %s (instructions): %.2fx (goal <= %sx)\n", l, a / b, g }'
}

echo "== instructions per frame (callgrind)"
measure "1-thread CLAHE" ltm_lutgen/ltm_lutgen_bench BM_OpenCvClahe8x4
measure "LTM static" ltm_lutgen/ltm_lutgen_bench BM_LtmStaticConverged
measure "LTM worst rebuild" ltm_lutgen/ltm_lutgen_bench BM_LtmRebuild/roi:0/bin_adaptive:1
measure "LTM rebuild" ltm_lutgen/ltm_lutgen_bench BM_LtmRebuild/roi:0/bin_adaptive:0
measure "DRE static" dre_lutgen/dre_lutgen_bench BM_DreStaticFrame
measure "DRE rebuild" dre_lutgen/dre_lutgen_bench BM_DreRebuildFrame
measure "DRE region" dre_lutgen/dre_lutgen_bench BM_DreRoiFrame
measure "Kiv frame" kiv/kiv_frame_bench BM_KivFrame
measure "Kiv library call" kiv/kiv_frame_bench BM_StandInKivProcess

ratio "LTM static / 1-thread CLAHE" "LTM static" "1-thread CLAHE" 0.3
ratio "LTM worst rebuild / 1-thread CLAHE" "LTM worst rebuild" "1-thread CLAHE" 3
ratio "DRE static / 1-thread CLAHE" "DRE static" "1-thread CLAHE" 0.3
ratio "DRE rebuild / 1-thread CLAHE" "DRE rebuild" "1-thread CLAHE" 3
ratio "Kiv frame / library call" "Kiv frame" "Kiv library call" 2
