#!/usr/bin/env bash
# The Screenshots grid with many pictures: N generated 1920×1080 PNGs (default 2,000) in
# one instance, the page opened in the real window and its grid scrolled end to end;
# prints the time from the press on "Shots" to the first row's pictures, the frame
# gaps while scrolling, and the page process's PSS on the Library and after the scroll.
#   bench/screenshots_grid.sh <build-dir> [pictures]
set -euo pipefail

build=$(realpath "${1:?usage: bench/screenshots_grid.sh <build-dir> [pictures]}")
count=${2:-2000}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$build" "$count"
mkdir -p "$data/instances/shots/screenshots"
write_bench_settings
printf '{"id": "shots", "name": "Shots", "minecraft": "1.21.11", "fabric_loader": "0.19.5", "preset": "blank", "created_ms": 1}\n' \
  >"$data/instances/shots/corvanel.json"
python3 "$here/screenshots_grid.py" --write "$data/instances/shots/screenshots" "$count"

python3 "$here/screenshots_grid.py" "$build/shell/corvanel" "$data"
