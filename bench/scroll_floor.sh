#!/usr/bin/env bash
# What scrolling costs in this window with no screen's work in it: a plain list of
# 5,000 static 56 px rows laid over the page, scrolled end to end 120 px a frame, as
# the grid and song-table benchmarks scroll theirs. Prints one JSON line.
#   bench/scroll_floor.sh <build-dir>
set -euo pipefail

build=$(realpath "${1:?usage: bench/scroll_floor.sh <build-dir>}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$@"
python3 "$here/scroll_floor.py" "$build/shell/corvanel" "$work"
