#!/usr/bin/env bash
# The Friends screen applying polls of many friends and shares, in the real window
# against the real back end, the online service faked on loopback.
#   bench/friends_poll.sh <build-dir> [friends] [shares] [polls]
set -euo pipefail

build=$(realpath "${1:?usage: bench/friends_poll.sh <build-dir> [friends] [shares] [polls]}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/window_session.sh" "$@"
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$work/run"
chmod 700 "$work/run"
# The signed-in account is sealed under a key in this session's keychain.
printf 'pw\n' | XDG_RUNTIME_DIR=$work/run gnome-keyring-daemon --foreground --unlock --components=secrets \
  >/dev/null 2>&1 &
keyring=$!
trap 'kill "$keyring" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.05
done
python3 "$here/friends_poll.py" "$build/shell/corvanel" "$work" "${@:2}"
