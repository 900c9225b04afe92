#!/usr/bin/env bash
# What scrolling costs in this window with no screen's work in it: a plain list of
# 5,000 static 56 px rows laid over the page, scrolled end to end 120 px a frame, as
# the grid and song-table benchmarks scroll theirs. Prints one JSON line.
#   bench/scroll_floor.sh <build-dir>
set -euo pipefail

build=$(realpath "${1:?usage: bench/scroll_floor.sh <build-dir>}")
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$@"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
python3 "$here/scroll_floor.py" "$build/shell/corvanel" "$work"
