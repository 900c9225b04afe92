#!/usr/bin/env bash
# The Music screen with a big library: N links (default 5,000) to one short
# generated WAV in one music folder, opened as "All songs" in the real window; the
# song table scrolled end to end and filtered key by key. Prints one JSON line.
#   bench/music_scroll.sh <build-dir> [songs]
set -euo pipefail

build=$(realpath "${1:?usage: bench/music_scroll.sh <build-dir> [songs]}")
count=${2:-5000}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$build" "$count"
music=$work/music
mkdir -p "$music"
write_bench_settings "$(printf '"music_folders": ["%s"]' "$music")"
gst-launch-1.0 -q audiotestsrc num-buffers=4 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 ! audioconvert ! \
  wavenc ! filesink location="$work/one.wav"
words=(Copper Slow Harbour Tide Salt Moss Lantern Glass Beacon Far)
for ((i = 1; i <= count; i++)); do
  ln "$work/one.wav" "$music/$(printf '%05d' "$i") ${words[i % 10]} ${words[(i / 10) % 10]}.wav"
done

python3 "$here/music_scroll.py" "$build/shell/corvanel" "$data" "$count"
