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
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$build"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
data=$work/data
mkdir -p "$HOME" "$data"
printf '{"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": true, "check_updates": false, "theme": "dark"}\n' \
  >"$data/settings.json"

port=$(python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
CORVANEL_AUTOMATION=1 CORVANEL_DATA=$data WebKitWebDriver --port="$port" >"$work/driver.log" 2>&1 &
driver=$!
trap 'kill "$driver" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 50); do
  python3 -c "import urllib.request, sys; urllib.request.urlopen(sys.argv[1])" "http://127.0.0.1:$port/status" \
    >/dev/null 2>&1 && break
  sleep 0.1
done
python3 "$here/scroll_floor.py" "http://127.0.0.1:$port" "$build/shell/corvanel"
