#!/usr/bin/env bash
# The Music screen with a big library: N links (default 5,000) to one short
# generated WAV in one music folder, opened as "All songs" in the real window; the
# song table scrolled end to end and filtered key by key. Prints one JSON line.
#   bench/music_scroll.sh <build-dir> [songs]
set -euo pipefail

build=$(realpath "${1:?usage: bench/music_scroll.sh <build-dir> [songs]}")
count=${2:-5000}
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$build" "$count"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
data=$work/data
music=$work/music
mkdir -p "$HOME" "$data" "$music"
printf '{"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": true, "check_updates": false, "theme": "dark", "music_folders": ["%s"]}\n' \
  "$music" >"$data/settings.json"
gst-launch-1.0 -q audiotestsrc num-buffers=4 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! \
  wavenc ! filesink location="$work/one.wav"
words=(Copper Slow Harbour Tide Salt Moss Lantern Glass Beacon Far)
for ((i = 1; i <= count; i++)); do
  ln "$work/one.wav" "$music/$(printf '%05d' "$i") ${words[i % 10]} ${words[(i / 10) % 10]}.wav"
done

python3 "$here/music_scroll.py" "$build/shell/corvanel" "$data" "$count"
