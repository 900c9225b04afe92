#!/usr/bin/env bash
# Window start-up benchmark: process start → the page's app_ready line in
# startup.log (ui_ready_ms), and the memory (PSS) of the launcher and its WebKit
# processes once started. Median of N runs (default 10) under Xvfb.
#
# When the bare WebKitGTK floor program (../shared/floor/webkit_floor.c from the
# project root, or $CORVANEL_FLOOR_SRC) and gcc are there, each round also starts the
# floor, alternating which goes first, and the ratios launcher / floor are printed:
# absolute figures move several-fold with the machine's load, ratios of one run do not.
#
# CORVANEL_BENCH_INSTANCES=N fills each launcher data folder with N generated
# instances first (default 0), to measure the Library with a long list.
# CORVANEL_BENCH_THEME sets the stored theme (default "system": under Xvfb the desktop
# is light, so the window turns from its configured dark to light at start-up).
#   bench/window_startup.sh <build-dir> [runs]
set -euo pipefail

build=$(realpath "${1:?usage: bench/window_startup.sh <build-dir> [runs]}")
runs=${2:-10}
binary=$build/shell/corvanel
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$runs"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The floor sits beside the project root; a git worktree finds it beside the main checkout.
floor_src=${CORVANEL_FLOOR_SRC:-$here/../../shared/floor/webkit_floor.c}
if [[ -z ${CORVANEL_FLOOR_SRC:-} && ! -f $floor_src ]]; then
  common=$(git -C "$here" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  [[ -n $common ]] && floor_src=$(dirname "$common")/../shared/floor/webkit_floor.c
fi
floor=""
if [[ -f $floor_src ]] && command -v gcc >/dev/null; then
  # shellcheck disable=SC2046
  if gcc -O2 -o "$work/webkit_floor" "$floor_src" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0); then
    floor=$work/webkit_floor
  fi
fi
[[ -n $floor ]] || echo "no floor program ($floor_src): the launcher alone is measured" >&2
instances=${CORVANEL_BENCH_INSTANCES:-0}
theme=${CORVANEL_BENCH_THEME:-system}

pss_kib() {  # the PSS of one process, in KiB
  awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}

family() {  # the process and all its descendants
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do family "$child"; done
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

# A data folder as after the first start: terms accepted, no update check (no network).
seed_data() {  # seed_data <dir>
  local dir=$1 i id now
  mkdir -p "$dir"
  printf '{"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": true, "check_updates": false, "theme": "%s"}\n' \
    "$theme" >"$dir/settings.json"
  now=$(date +%s%3N)
  for ((i = 1; i <= instances; i++)); do
    id=$(printf 'bench-%04d' "$i")
    mkdir -p "$dir/instances/$id"
    printf '{"id": "%s", "name": "Bench %04d", "minecraft": "1.21.11", "fabric_loader": "0.19.5", "preset": "blank", "created_ms": %d}\n' \
      "$id" "$i" "$((now - i * 60000))" >"$dir/instances/$id/corvanel.json"
  done
}

measure() {  # measure <program> <data-dir> <home>: writes "<ui_ready_ms> <pss_mib> <per-process>" to $work/result
  local program=$1 data=$2 pidfile=$2.pid
  mkdir -p "$3"
  # Each run on its own session bus, so no run hands over to another.
  HOME=$3 dbus-run-session -- bash -c '
    CORVANEL_DATA=$1 "$2" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do [[ -s $1/startup.log ]] && break; sleep 0.05; done
    sleep 2  # let the page settle before memory is read
    echo "$pid" >"$3"
    sleep 1
    kill "$pid"; wait "$pid" 2>/dev/null || true
  ' _ "$data" "$program" "$pidfile" >/dev/null 2>&1 &
  local runner=$! pid total=0 names="" p kib
  for _ in $(seq 1 400); do [[ -s $pidfile ]] && break; sleep 0.05; done
  pid=$(cat "$pidfile")
  for p in $(family "$pid"); do
    kib=$(pss_kib "$p")
    total=$((total + kib))
    names+="$(cat "/proc/$p/comm" 2>/dev/null || echo gone)=$((kib / 1024)) "
  done
  wait "$runner" 2>/dev/null || true
  local ms
  ms=$(sed -n 's/.*ui_ready_ms=\([0-9]*\).*/\1/p' "$data/startup.log" | head -n1)
  echo "${ms:-0} $((total / 1024)) ($names)" >"$work/result"
}

for ((run = 1; run <= runs; run++)); do
  seed_data "$work/data-$run"
  order=(launcher)
  if [[ -n $floor ]]; then
    if ((run % 2)); then order=(launcher floor); else order=(floor launcher); fi
  fi
  for who in "${order[@]}"; do
    if [[ $who == launcher ]]; then
      measure "$binary" "$work/data-$run" "$work/home-$run"
    else
      measure "$floor" "$work/floor-$run" "$work/floor-home-$run"
    fi
    read -r ms pss rest <"$work/result"
    echo "run $run $who: ui_ready_ms=$ms pss_mib=$pss $rest"
    echo "$ms" >>"$work/$who.ms"
    echo "$pss" >>"$work/$who.pss"
  done
done

launcher_ms=$(median <"$work/launcher.ms")
launcher_pss=$(median <"$work/launcher.pss")
echo "median of $runs, $instances generated instances, theme $theme: launcher ui_ready_ms=$launcher_ms pss_mib=$launcher_pss"
if [[ -n $floor ]]; then
  floor_ms=$(median <"$work/floor.ms")
  floor_pss=$(median <"$work/floor.pss")
  echo "median of $runs: floor ui_ready_ms=$floor_ms pss_mib=$floor_pss"
  awk -v a="$launcher_ms" -v b="$floor_ms" -v c="$launcher_pss" -v d="$floor_pss" \
    'BEGIN {printf "ratios launcher / floor: ui_ready_ms %.2f, pss %.2f\n", a / b, c / d}'
fi
