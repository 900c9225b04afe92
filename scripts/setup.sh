#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again: it only
# touches apt when a package is missing and npm when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy-16 lld
  ccache  # rebuilds of units already compiled, in any clone, come from its cache
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libcurl4-openssl-dev nlohmann-json3-dev libexpected-dev libasio-dev
  libzip-dev libarchive-dev libssl-dev openssl libsecret-1-dev libicu-dev
  libstb-dev libwebp-dev zlib1g-dev libtag1-dev libbrotli-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip xvfb xauth xclip imagemagick dbus dbus-x11 gnome-keyring libsecret-tools
  webkit2gtk-driver chromium minisign curl procps python3 python3-dbusmock locales
  openjdk-17-jdk-headless  # a real JVM (and javac) for the game and crash analysis tests
  xdotool  # types into the GTK file chooser in the window checks
  shellcheck pyflakes3  # make lint: the shell and Python scripts
  fonttools python3-brotli  # ui/scripts/start-font.sh cuts the first screen's typeface
  # The web view plays music through GStreamer: MP3, Ogg, Opus, FLAC and WAV need the
  # base and good sets, M4A (AAC) the libav one; the tools make one file per format in tests.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools
)

# Packages (make package) are made by CPack with dpkg-shlibdeps (dpkg-dev, which
# finds the program's files with `file`) and rpmbuild (rpm).
package_tools=(dpkg-dev file rpm)
# The tests (--test) make the packages too, and check them with the validators of
# desktop entries, AppStream data, debs and rpms.
test_tools=("${package_tools[@]}" desktop-file-utils appstream lintian rpmlint)
# The download benchmark against nginx (bench/download_nginx.sh) asks for its server
# and GNU time (curl's own peak memory) too, and the run of the tests under load
# (bench/ci_under_load.sh) for its load; the instruction counts (bench/instructions.sh)
# run under callgrind.
bench_tools=(nginx-light stress-ng time valgrind)
for option in "$@"; do
  case $option in
    --package) packages+=("${package_tools[@]}") ;;
    --test) packages+=("${test_tools[@]}") ;;
    --bench) packages+=("${bench_tools[@]}") ;;
    *)
      echo "usage: scripts/setup.sh [--package] [--test] [--bench]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine image ships Node.js 20 with npm; Debian's own packages are the fallback.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal mark is a comma, for the test that numbers read the
# same whatever locale the window sets.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: no comma locale; its test is skipped"
fi

# npm ci only when the lock file is newer than the last install.
if [[ -f ui/package-lock.json ]]; then
  stamp=ui/node_modules/.corvanel-lock
  if [[ ! -f $stamp ]] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi
