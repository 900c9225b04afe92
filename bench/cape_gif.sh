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

python3 "$here/cape_gif.py" "$build/shell/corvanel" "$data" "$work/big.gif" "$rounds"
