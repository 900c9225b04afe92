#!/usr/bin/env bash
# Build-time benchmark: a clean build of the sanitizer configuration (the one
# CI builds) in a fresh folder, with -j<jobs> (default: the core count). Prints
# the wall time, the summed compile time of every unit from .ninja_log (each
# unit's own start to end, so it counts the work whatever the parallelism) and
# the five slowest units. Extra arguments go to CMake, e.g.
# -DCORVANEL_PRECOMPILE=OFF, to compare variants: run them one after the other
# on a quiet machine or side by side with half the jobs each, never against
# figures from another run. CORVANEL_BUILD_SAMPLE=k builds only about every
# k-th unit (chosen by a checksum of its name, so every variant builds the same
# units) and what those need, for a comparison that must take less time than
# two whole builds.
#   bench/build_time.sh <build-dir> [jobs] [cmake options…]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/build_time.sh <build-dir> [jobs] [cmake options…]}
jobs=${2:-$(nproc)}
shift $(($# >= 2 ? 2 : 1))

rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANEL_SANITIZE=address,undefined "$@" >/dev/null
targets=()
if [[ -n ${CORVANEL_BUILD_SAMPLE:-} ]]; then
  while read -r unit; do
    sum=$(printf %s "$unit" | cksum)
    ((${sum%% *} % CORVANEL_BUILD_SAMPLE == 0)) && targets+=("$unit")
  done < <(ninja -C "$build" -t targets all | awk -F: '/\.o: /{print $1}')
fi
started=$(date +%s.%N)
ninja -C "$build" -j "$jobs" "${targets[@]}" >"$build/build_time.log" 2>&1 || {
  tail -20 "$build/build_time.log"
  exit 1
}
ended=$(date +%s.%N)

python3 - "$build/.ninja_log" "$started" "$ended" "$jobs" <<'PY'
import sys
log, started, ended, jobs = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
units = {}
for line in open(log):
    if line.startswith("#"):
        continue
    start, end, _, output, _ = line.rstrip("\n").split("\t")
    if output.endswith((".o", ".gch")):
        units[output] = (int(end) - int(start)) / 1000  # the last entry of a unit wins
total = sum(units.values())
print(f"wall time: {ended - started:.0f} s with -j{jobs}")
print(f"summed compile time: {total:.0f} s over {len(units)} units")
print("slowest units:")
for output, seconds in sorted(units.items(), key=lambda u: -u[1])[:5]:
    print(f"  {seconds:6.1f} s  {output}")
PY
