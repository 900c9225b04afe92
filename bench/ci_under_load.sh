#!/usr/bin/env bash
# The whole test run as a new user meets it on a busy or small machine: a fresh
# clone of <commit> (default HEAD) runs `make test`, and the result, wall time,
# commit and load average of each run go to a dated file in bench/results/.
#   bench/ci_under_load.sh load [runs] [commit]  make test with stress-ng --cpu 2×cores
#                                                beside it the whole run (default 3 runs)
#   bench/ci_under_load.sh two-cores [commit]    taskset -c 0,1 bash .ci/run
#   bench/ci_under_load.sh quiet [commit]        bash .ci/run, nothing beside it
# CORVANEL_INTERFACE_TESTS=after (see scripts/run_tests.sh) measures the other
# schedule of the interface's tests. stress-ng comes from scripts/setup.sh --bench.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:?usage: bench/ci_under_load.sh load|two-cores|quiet [runs] [commit]}
shift
runs=1
[[ $mode == load ]] && { runs=${1:-3}; shift $(($# > 0 ? 1 : 0)); }
commit=$(git -C "$root" rev-parse "${1:-HEAD}")
cores=$(nproc)

if [[ $mode == load ]] && ! command -v stress-ng >/dev/null; then
  echo "stress-ng is missing: bash scripts/setup.sh --bench" >&2
  exit 1
fi

day=$(date -u +%Y-%m-%d)
results=$root/bench/results/$day-ci-under-load.md
mkdir -p "$(dirname "$results")"
[[ -f $results ]] || printf '# make test under load, %s\n\n| mode | run | commit | schedule | result | wall | load average before | load average after | phases end (s) |\n|---|---|---|---|---|---|---|---|---|\n' "$day" >"$results"

work=$(mktemp -d "${TMPDIR:-/tmp}/corvanel-ci-XXXXXX")
stress=
# shellcheck disable=SC2317  # run by the EXIT trap, which shellcheck does not follow
cleanup() {
  [[ -n $stress ]] && kill "$stress" 2>/dev/null && wait "$stress" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
for ((run = 1; run <= runs; run++)); do
  clone=$work/run-$run
  git clone -q --no-local "$root" "$clone" && git -C "$clone" checkout -q "$commit" || exit 1
  case $mode in
    load)
      stress-ng --cpu $((2 * cores)) --quiet &
      stress=$!
      command=(make test)
      ;;
    two-cores) command=(taskset -c "0,1" bash .ci/run) ;;
    quiet) command=(bash .ci/run) ;;
    *) echo "unknown mode: $mode" >&2; exit 2 ;;
  esac
  before=$(cut -d' ' -f1-3 /proc/loadavg)
  started=$(date +%s)
  (cd "$clone" && "${command[@]}") >"$work/run-$run.log" 2>&1
  status=$?
  wall=$(($(date +%s) - started))
  after=$(cut -d' ' -f1-3 /proc/loadavg)
  if [[ -n $stress ]]; then
    kill "$stress" 2>/dev/null
    wait "$stress" 2>/dev/null
    stress=
  fi
  result=passed
  if ((status != 0)); then
    result=failed
    failed=1
    cp "$work/run-$run.log" "$root/bench/results/$day-ci-under-load-$mode-$run.log"
  fi
  # scripts/run_tests.sh marks each phase's end; they show where a slow run's time went.
  phases=$( (grep -o -- '^--- [a-zA-Z+ ]* done at [0-9]*s' "$work/run-$run.log" || true) |
    sed 's/^--- \(.*\) done at \([0-9]*\)s$/\1 \2/' | paste -sd ',' | sed 's/,/, /g')
  printf '| %s | %d | %s | %s | %s | %dm%02ds | %s | %s | %s |\n' "$mode" "$run" "${commit:0:10}" \
    "${CORVANEL_INTERFACE_TESTS:-beside}" "$result" $((wall / 60)) $((wall % 60)) "$before" "$after" "${phases:-—}" >>"$results"
  tail -3 "$work/run-$run.log"
  rm -rf "$clone"
done
echo "results: $results"
exit $failed
