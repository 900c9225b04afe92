#!/usr/bin/env bash
# The Studio in the real window on a generated game jar that has every texture of the
# slot table: the 47 slots painted before any preview, all previews shown, and
# list_instances answering meanwhile.
#   bench/studio_page.sh <build-dir> [rounds]
set -euo pipefail

build=$(realpath "${1:?usage: bench/studio_page.sh <build-dir> [rounds]}")
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$rounds"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
for ((i = 1; i <= rounds; i++)); do
  # A session bus per round: a program still closing on the last one would take the
  # next start over as a second instance.
  dbus-run-session -- python3 "$here/studio_page.py" "$build/shell/corvanel" "$work/round-$i" \
    "$here/../core/studio/slots.cpp"
done
