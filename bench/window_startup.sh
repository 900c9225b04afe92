#!/usr/bin/env bash
# Window start-up benchmark: process start → the page's app_ready line in
# startup.log (ui_ready_ms), and the memory (PSS) of the launcher and its WebKit
# processes once started. Median of N runs (default 10) under Xvfb.
#   bench/window_startup.sh <build-dir> [runs]
set -euo pipefail

build=$(realpath "${1:?usage: bench/window_startup.sh <build-dir> [runs]}")
runs=${2:-10}
binary=$build/shell/corvanel
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$runs"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pss_kib() {  # the PSS of one process, in KiB
  awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}

family() {  # the process and all its descendants
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do family "$child"; done
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

for ((run = 1; run <= runs; run++)); do
  data=$work/data-$run
  export HOME=$work/home-$run
  mkdir -p "$HOME"
  # Each run on its own session bus, so no run hands over to another.
  dbus-run-session -- bash -c '
    CORVANEL_DATA=$1 "$2" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do [[ -s $1/startup.log ]] && break; sleep 0.05; done
    sleep 2  # let the page settle before memory is read
    echo "$pid" >"$3"
    sleep 1
    kill "$pid"; wait "$pid" 2>/dev/null || true
  ' _ "$data" "$binary" "$work/pid-$run" &
  runner=$!
  for _ in $(seq 1 400); do [[ -s $work/pid-$run ]] && break; sleep 0.05; done
  pid=$(cat "$work/pid-$run")
  total=0
  names=""
  for p in $(family "$pid"); do
    kib=$(pss_kib "$p")
    total=$((total + kib))
    names+="$(cat "/proc/$p/comm" 2>/dev/null || echo gone)=$((kib / 1024)) "
  done
  wait "$runner" 2>/dev/null || true
  ms=$(sed -n 's/.*ui_ready_ms=\([0-9]*\).*/\1/p' "$data/startup.log" | head -n1)
  echo "run $run: ui_ready_ms=$ms pss_mib=$((total / 1024)) ($names)"
  echo "$ms" >>"$work/ms"
  echo "$((total / 1024))" >>"$work/pss"
done
echo "median of $runs: ui_ready_ms=$(median <"$work/ms") pss_mib=$(median <"$work/pss")"
