#!/usr/bin/env bash
# The cape maker in the real window taking a 128-frame 1024 by 512 GIF: the time
# from the file reaching the page to the finished texture (rounds in a row).
#   bench/cape_gif.sh <build-dir> [rounds]
set -euo pipefail

build=$(realpath "${1:?usage: bench/cape_gif.sh <build-dir> [rounds]}")
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$build" "$rounds"
write_bench_settings
python3 "$here/../tests/window/make_gif.py" "$work/big.gif" 1024 512 128 4

python3 "$here/cape_gif.py" "$build/shell/corvanel" "$data" "$work/big.gif" "$rounds"
