#!/bin/sh
# Runs a command beside a private Secret Service: its own D-Bus session, HOME
# and runtime folder, and a gnome-keyring unlocked with a throw-away password.
# The accounts tests use it as their launcher, so no desktop is needed.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share"
export CORVANEL_TEST_KEYCHAIN=1
status=0
# shellcheck disable=SC2016  # the inner script expands its own variables
dbus-run-session -- sh -c '
  printf "pw\n" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  # Wait until the keyring owns its bus name, so nothing activates a second, locked one.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    [ "$tries" -gt 200 ] && break
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"' keychain "$@" || status=$?
exit $status
