#!/usr/bin/env bash
# The Content and Files tabs in the real window: an instance of 300 generated mods
# (the tab built to its last row, warm, and filter keystrokes) and a folder of 5000
# entries on the Files tab.
#   bench/content_tab.sh <build-dir> [mods] [entries]
set -euo pipefail

build=$(realpath "${1:?usage: bench/content_tab.sh <build-dir> [mods] [entries]}")
mods=${2:-300}
entries=${3:-5000}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$build" "$mods" "$entries"
dir=$data/instances/bench
mkdir -p "$dir/mods" "$dir/config"
write_bench_settings
printf '{"id": "bench", "name": "Bench", "minecraft": "1.21.11", "fabric_loader": "0.19.5", "preset": "blank", "created_ms": 1000}\n' \
  >"$dir/corvanel.json"
python3 - "$dir" "$mods" "$entries" <<'PY'
import json, sys, zipfile
folder, mods, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(mods):
    with zipfile.ZipFile(f"{folder}/mods/bench-mod-{i:04d}-1.0.{i}.jar", "w") as jar:
        jar.writestr("fabric.mod.json", json.dumps(
            {"schemaVersion": 1, "id": f"benchmod{i}", "version": f"1.0.{i}", "name": f"Bench Mod {i:04d}"}))
for i in range(entries):
    with open(f"{folder}/config/setting-{i:05d}.json", "w") as f:
        f.write("{}\n")
PY

python3 "$here/content_tab.py" "$build/shell/corvanel" "$data" "$mods" "$entries"
