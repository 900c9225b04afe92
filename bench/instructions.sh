#!/usr/bin/env bash
# Instruction counts of each call of some functions in a bench program, for the
# linearity checks on a machine too busy for times: the program runs under
# callgrind, collecting only inside the functions matching the patterns
# (several apart with "|"), with a dump after each call; every call's count is
# printed in order with its function, so a bench that makes one warm-up call
# and one round per size (say `--scaling 1`) gives two counts per size, the
# second the warm one. Instructions leave out the kernel's part (stat, open,
# read), so the bench's own times stay the figure for that. The same patterns
# work for any build of a bench, so a before and an after are counted alike.
#   bench/instructions.sh '<pattern>[|<pattern>...]' <bench program> [its arguments]
#   bench/instructions.sh 'corvanel::check_mods*' build-release/bench/corvanel_bench_content --scaling 1
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: bench/instructions.sh '<pattern>[|<pattern>...]' <bench program> [arguments]" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "needs valgrind (scripts/setup.sh --bench)" >&2; exit 1; }
options=()
IFS='|' read -r -a patterns <<<"$1"
for pattern in "${patterns[@]}"; do options+=(--toggle-collect="$pattern" --dump-after="$pattern"); done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! valgrind --tool=callgrind --collect-atstart=no "${options[@]}" --callgrind-out-file="$work/cg" "$@" \
  >"$work/out" 2>"$work/err"; then
  cat "$work/out" "$work/err" >&2
  exit 1
fi
cat "$work/out"
for dump in "$work"/cg.*; do
  [[ $dump =~ \.[0-9]+$ ]] || continue
  echo "${dump##*.} $(sed -n 's/^summary: //p' "$dump") $(sed -n 's/^desc: Trigger: Dump After //p' "$dump" | cut -c1-70)"
done | sort -n | awk '{n = $1; c = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); printf "instructions, call %d: %d in %s\n", n, c, $0}'
