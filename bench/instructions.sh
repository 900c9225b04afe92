#!/usr/bin/env bash
# Instruction counts of a bench program's marked steps (bench::instructions_mark),
# for the linearity checks on a machine too busy for times: the program runs
# under callgrind, each mark's count is printed, and for marks named
# "<step> <size>" each size's count against the one before it of that step.
# Instructions leave out the kernel's time (stat, open, read), so the times of
# the same bench stay the figure for that part.
#   bench/instructions.sh <bench program> [its arguments]   (use one round)
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: bench/instructions.sh <bench program> [arguments]" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "needs valgrind (scripts/setup.sh --bench)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! valgrind --tool=callgrind --collect-atstart=yes --callgrind-out-file="$work/cg" "$@" >"$work/out" 2>"$work/err"; then
  cat "$work/out" "$work/err" >&2
  exit 1
fi
cat "$work/out"
for dump in "$work"/cg.*; do
  label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  [[ -n $label ]] || continue
  echo "${dump##*.} $(sed -n 's/^summary: //p' "$dump") $label"
done | sort -n | awk '
  { count = $2; size = $NF; step = $3; for (i = 4; i < NF; ++i) step = step " " $i
    printf "instructions: %s %s: %d\n", step, size, count
    if (step in last) printf "instructions: %s %s -> %s: x%.2f for x%.0f\n", step, last_size[step], size, count / last[step], size / last_size[step]
    last[step] = count; last_size[step] = size }'
