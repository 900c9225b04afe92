#!/usr/bin/env bash
# Scrolling the Library with many instances: N generated instances (default 500), the
# grid scrolled end to end in the real window; prints the frames, the longest gap
# between two frames, the 95th percentile and how many gaps passed 50 ms.
#   bench/library_scroll.sh <build-dir> [instances]
set -euo pipefail

build=$(realpath "${1:?usage: bench/library_scroll.sh <build-dir> [instances]}")
count=${2:-500}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$build" "$count"
write_bench_settings
now=$(date +%s%3N)
for ((i = 1; i <= count; i++)); do
  id=$(printf 'bench-%04d' "$i")
  mkdir -p "$data/instances/$id"
  printf '{"id": "%s", "name": "Bench %04d", "minecraft": "1.21.11", "fabric_loader": "0.19.5", "preset": "blank", "created_ms": %d}\n' \
    "$id" "$i" "$((now - i * 60000))" >"$data/instances/$id/corvanel.json"
done

python3 "$here/library_scroll.py" "$build/shell/corvanel" "$data"
