#!/usr/bin/env bash
# The cape maker in the real window taking a 128-frame 1024 by 512 GIF: the time
# from the file reaching the page to the finished texture (rounds in a row).
#   bench/cape_gif.sh <build-dir> [rounds]
set -euo pipefail

build=$(realpath "${1:?usage: bench/cape_gif.sh <build-dir> [rounds]}")
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$build" "$rounds"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
data=$work/data
mkdir -p "$HOME" "$data"
printf '{"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": true, "check_updates": false, "theme": "dark"}\n' \
  >"$data/settings.json"
python3 "$here/../tests/window/make_gif.py" "$work/big.gif" 1024 512 128 4

port=$(python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
CORVANEL_AUTOMATION=1 CORVANEL_DATA=$data WebKitWebDriver --port="$port" >"$work/driver.log" 2>&1 &
driver=$!
for _ in $(seq 1 50); do
  python3 -c "import urllib.request, sys; urllib.request.urlopen(sys.argv[1])" "http://127.0.0.1:$port/status" \
    >/dev/null 2>&1 && break
  sleep 0.1
done
python3 "$here/cape_gif.py" "http://127.0.0.1:$port" "$build/shell/corvanel" "$work/big.gif" "$rounds"
kill "$driver" 2>/dev/null || true
wait "$driver" 2>/dev/null || true
