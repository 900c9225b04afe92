#!/usr/bin/env bash
# The real window under Xvfb with a private D-Bus session and data folder:
# start-up to app_ready, a screenshot that is not blank, the single-instance
# hand-over, the reload after the page process dies, and the bridge and asset
# origin driven through WebKitWebDriver.
#   tests/window/run.sh <build-dir>
set -uo pipefail

build=$(realpath "${1:?usage: tests/window/run.sh <build-dir>}")
here=$(cd "$(dirname "$0")" && pwd)
binary=$build/shell/corvanel
if [[ ! -x $binary ]]; then
  echo "no program at $binary"
  echo "0 passed, 1 failed"
  exit 1
fi

if [[ ${CORVANEL_WINDOW_INNER:-} != 1 ]]; then
  export CORVANEL_WINDOW_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$build"
fi

# Software rendering under Xvfb, as root, with no accessibility bus.
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
# An unlocked keyring, as a desktop session has, started before anything could
# activate a locked one on the bus; the skin check signs in through it.
mkdir -p "$work/run"
chmod 700 "$work/run"
printf 'pw\n' | XDG_RUNTIME_DIR=$work/run gnome-keyring-daemon --foreground --unlock --components=secrets \
  >/dev/null 2>&1 &
keyring=$!
trap 'kill "$keyring" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.05
done
# shellcheck source=../support/checks.sh
source "$here/../support/checks.sh"

wait_for_file() {  # wait_for_file <path> <seconds>
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    [[ -s $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

wait_for_lines() {  # wait_for_lines <path> <count> <seconds>
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    [[ -s $1 ]] && (($(wc -l <"$1") >= $2)) && return 0
    sleep 0.1
  done
  return 1
}

page_process_of() {  # the WebKit page process the program started
  local child
  # shellcheck disable=SC2013  # each file holds process ids separated by spaces: words are wanted
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    [[ $(cat /proc/"$child"/comm 2>/dev/null) == WebKitWebProces* ]] && echo "$child" && return 0
  done
  return 1
}

not_blank() {  # more than a handful of colours: the page painted text
  local colours
  colours=$(convert "$1" -format "%k" info: 2>/dev/null || echo 0)
  echo "screenshot: $1 ($colours colours)"
  ((colours > 8))
}

# 1. Start-up: the page loaded, the bridge answered and app_ready was written.
data=$work/data
# Its exit status is checked in 4b: what the toolkit and fontconfig leave
# allocated at exit is not the program's leak to report.
no_leak_check="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
ASAN_OPTIONS=$no_leak_check CORVANEL_DATA=$data "$binary" >"$work/first.log" 2>&1 &
first=$!
check "the page reports app_ready (startup.log)" wait_for_file "$data/startup.log" 30
[[ -s $data/startup.log ]] && echo "startup.log: $(tail -n1 "$data/startup.log")"

# 2. What the window shows.
sleep 1.5
shot=$build/window-test.png
import -window root "$shot"
check "the screenshot is not blank" not_blank "$shot"

# 3. A second start hands over and exits; the first lives on.
CORVANEL_DATA=$data timeout 20 "$binary" >"$work/second.log" 2>&1
second_status=$?
check "a second start exits at once" test "$second_status" -eq 0
check "the first copy keeps running" kill -0 "$first"
check "only one start-up line was written" test "$(wc -l <"$data/startup.log")" -eq 1

# 4. The page process dies under the window: the interface loads again and
# reports ready a second time.
web=$(page_process_of "$first")
check "the page runs in a process of its own" test -n "$web"
[[ -n $web ]] && kill -KILL "$web"
check "the interface loads again after its page process dies" wait_for_lines "$data/startup.log" 2 20

# 4b. A session logging out, Ctrl+C or a kill quits as closing the window does:
# the exit path runs and the program ends with status 0, not by the signal.
quits_on() {  # quits_on <signal> <pid> <log>
  kill -s "$1" "$2" 2>/dev/null
  wait "$2"
  local status=$?
  echo "after SIG$1: status $status"
  ((status == 0)) && ! grep -q "ERROR: AddressSanitizer\|runtime error:" "$3"
}
check "SIGTERM quits through the exit path" quits_on TERM "$first" "$work/first.log"
for signal in INT HUP; do
  ASAN_OPTIONS=$no_leak_check CORVANEL_DATA=$work/data-$signal "$binary" >"$work/$signal.log" 2>&1 &
  pid=$!
  wait_for_file "$work/data-$signal/startup.log" 30
  check "SIG$signal quits through the exit path" quits_on "$signal" "$pid" "$work/$signal.log"
done

# 5. Through the page's own bridge, with the automation seam.
data2=$work/data2
mkdir -p "$data2/instances/a"
python3 "$here/make_png.py" "$data2/instances/a/icon.png" "$data2/outside.png"
ln -s "$data2/outside.png" "$data2/instances/a/link.png"
echo "not for the page" >"$data2/accounts.dat"
# Two instances for the Library: "B" is the newer one, so it is listed first.
mkdir -p "$data2/instances/b"
for entry in "a A 1000" "b B 2000"; do
  read -r id name created <<<"$entry"
  printf '{"id": "%s", "name": "%s", "minecraft": "1.21.11", "fabric_loader": "0.19.5", "preset": "blank", "created_ms": %s}\n' \
    "$id" "$name" "$created" >"$data2/instances/$id/corvanel.json"
done
# Mojang, Fabric and Adoptium on loopback, for an instance made in the window.
services=
fake_services=$build/tests/corvanel_fake_game_services
if [[ -x $fake_services ]]; then
  "$fake_services" "$work/endpoints.json" >"$work/services.log" 2>&1 &
  services=$!
  wait_for_file "$work/services.log" 20
  export CORVANEL_TEST_ENDPOINTS=$work/endpoints.json
  CORVANEL_TEST_MINECRAFT=$(awk '/^ready /{print $2}' "$work/services.log")
  export CORVANEL_TEST_MINECRAFT
  # The CA of the services' HTTPS server, trusted by the program under automation.
  CORVANEL_TEST_CA_FILE=$(awk '/^ready /{print $3}' "$work/services.log")
  export CORVANEL_TEST_CA_FILE
  # The check signs in through the same binary and reads the skin uploads the
  # fake Mojang received.
  CORVANEL_TEST_UPLOADS=$(awk '/^uploads /{print $2}' "$work/services.log")
  CORVANEL_TEST_SERVICES=$fake_services
  export CORVANEL_TEST_UPLOADS CORVANEL_TEST_SERVICES
fi
# The driver starts the program with its own environment. It binds a port of its
# own choosing (one picked here and handed to it could be taken first), and its
# listening socket says which.
CORVANEL_AUTOMATION=1 CORVANEL_DATA=$data2 WebKitWebDriver --port=0 --host=127.0.0.1 >"$work/driver.log" 2>&1 &
driver=$!
port=$(PYTHONPATH=$here python3 -c 'import sys, wd; print(wd.wait_for_listening_port(int(sys.argv[1])) or "")' "$driver")
for _ in $(seq 1 50); do
  python3 -c "import urllib.request, sys; urllib.request.urlopen(sys.argv[1])" "http://127.0.0.1:$port/status" \
    >/dev/null 2>&1 && break
  sleep 0.1
done
while read -r line; do
  echo "$line"
  case $line in
    ok\ *) passed=$((passed + 1)) ;;
    FAIL\ *) failed=$((failed + 1)) ;;
  esac
done < <(timeout 300 python3 "$here/webdriver_check.py" "http://127.0.0.1:$port" "$binary" "$data2" 2>"$work/check.log" ||
  echo "FAIL the WebDriver session: $(tail -n 3 "$work/check.log" | tr '\n' ' ')")
kill "$driver" 2>/dev/null
wait "$driver" 2>/dev/null

# 6. The screens' flows, each a program of its own on a fresh data folder with
# its own driver (tests/window/flows/*.py; shared pieces in wd.py).
shopt -s nullglob
for flow in "$here"/flows/*.py; do
  name=$(basename "$flow" .py)
  mkdir -p "$work/flow-$name"
  echo "--- $name"
  while read -r line; do
    echo "$line"
    case $line in
      ok\ *) passed=$((passed + 1)) ;;
      FAIL\ *) failed=$((failed + 1)) ;;
    esac
  done < <(PYTHONPATH=$here timeout 300 python3 "$flow" "$binary" "$work/flow-$name" 2>"$work/flow-$name.log" ||
    echo "FAIL the $name flow: $(tail -n 3 "$work/flow-$name.log" | tr '\n' ' ')")
done
shopt -u nullglob

if [[ -n $services ]]; then
  kill "$services" 2>/dev/null
  wait "$services" 2>/dev/null
fi

if ((failed)); then
  echo "--- program output"
  tail -n 20 "$work/first.log" "$work/second.log"
  tail -n 20 "$work/driver.log"
fi
echo "$passed passed, $failed failed"
((failed == 0))
