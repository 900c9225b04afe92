#!/usr/bin/env bash
# The instance page in the real window: a 5000-line log arriving 50 lines every 100 ms
# on the Logs tab (each update timed in the page), and one round of get_instance for
# every instance, as the Performance tab's comparison list asks it.
#   bench/instance_page.sh <build-dir> [instances]
set -euo pipefail

build=$(realpath "${1:?usage: bench/instance_page.sh <build-dir> [instances]}")
count=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$build" "$count"
write_bench_settings
now=$(date +%s%3N)
result='{"at_ms": 1765000000000, "avg": 143.5, "median": 141.0, "low5": 97, "min": 80, "max": 160, "samples": [],
 "render_distance": 8, "window": "1280x720", "fullscreen": false, "mods": 3, "minecraft": "1.21.11",
 "java": "21.0.12.1", "hud": true, "settings": {"Render distance": "8"}, "note": ""}'
for ((i = 1; i <= count; i++)); do
  id=$(printf 'bench-%04d' "$i")
  mkdir -p "$data/instances/$id"
  printf '{"id": "%s", "name": "Bench %04d", "minecraft": "1.21.11", "fabric_loader": "0.19.5", "preset": "blank", "created_ms": %d, "fps_results": [%s]}\n' \
    "$id" "$i" "$((now - i * 60000))" "$result" >"$data/instances/$id/corvanel.json"
  printf '{"name": "Bench", "minecraft": "1.21.11", "version_type": "release", "fabric_loader": "0.19.5", "java": "/usr/bin/java", "java_version": "21.0.12.1", "main_class": "M", "classpath": [], "game_jar": "/x.jar", "jvm_args": [], "game_args": [], "asset_index": "29", "index": []}\n' \
    >"$data/instances/$id/instance.json"
done

python3 "$here/instance_page.py" "$build/shell/corvanel" "$data" "$count"
