#!/usr/bin/env bash
# The packages as a player gets them. Builds the player's program (configured
# as `make run` configures it, with RELEASE_FLAGS, and a test key for updates),
# makes the deb and the rpm, checks them with the validators, installs the deb
# with dpkg into a throw-away root, starts the installed program under Xvfb
# and updates it from a second, signed package of a higher version served on
# loopback.
#   RELEASE_FLAGS="…" tests/package/run.sh <build-dir> <jobs>
set -uo pipefail
cd "$(dirname "$0")/../.." || exit
build=${1:?usage: tests/package/run.sh <build-dir> <jobs>}
jobs=${2:?usage: tests/package/run.sh <build-dir> <jobs>}
here=$PWD/tests/package
read -r -a release_flags <<<"${RELEASE_FLAGS:?RELEASE_FLAGS: the flags make run configures its build with}"

# shellcheck source=../support/checks.sh
source "$PWD/tests/support/checks.sh"
logged() {  # logged <log> <command…>: the command's output goes to the log, shown when it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 30 "$log"
    return 1
  }
}
summary() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

mkdir -p "$build"
build=$(realpath "$build")

# 1. The program, built once with the key the test signs updates with (one
# per build folder, so a rebuild compiles nothing again), and its packages.
key=$build/update-key
mkdir -p "$key"
if [[ ! -s $key/minisign.key ]]; then
  rm -f "$key"/minisign.*
  minisign -G -W -p "$key/minisign.pub" -s "$key/minisign.key" >/dev/null
fi
check "the player's build configures" logged "$build/configure.log" \
  cmake -S . -B "$build" "${release_flags[@]}" -DCORVANEL_UPDATER_PUBKEY="$(base64 -w0 "$key/minisign.pub")"
((failed)) && { summary; exit; }
no_test_program() { ! ninja -C "$build" -t commands corvanel_resources corvanel_installable | grep -q ' -c .*tests/'; }
check "the player's build compiles no test program" no_test_program
check "the player's program builds" cmake --build "$build" -j "$jobs" --target corvanel_installable
((failed)) && { summary; exit; }
rm -rf "$build/packages" "$build/packages-next"
(cd "$build" && logged cpack.log cpack)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/packages/corvanel_${version}_amd64.deb
rpm_file=$build/packages/corvanel-${version}-1.x86_64.rpm
check "make package made $(basename "$deb")" test -s "$deb"
check "make package made $(basename "$rpm_file")" test -s "$rpm_file"
((failed)) && { summary; exit; }
# The update: the same program packaged as the next version.
next=1.0.$((${version##*.} + 1))
(cd "$build" && logged cpack-next.log cpack -G DEB -D CPACK_PACKAGE_VERSION="$next" \
  -D CPACK_PACKAGE_DIRECTORY="$PWD/packages-next")
next_deb=$build/packages-next/corvanel_${next}_amd64.deb
check "a package of the next version $next is made" test -s "$next_deb"

echo "--- $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB; $(dpkg-deb -f "$deb" Depends)"
echo "    recommends: $(dpkg-deb -f "$deb" Recommends)"
echo "--- $(basename "$rpm_file"): $(du -k "$rpm_file" | cut -f1) KiB; requires:"
rpm -qp --requires "$rpm_file" 2>/dev/null | grep -v '^rpmlib(' | sed 's/^/    /'

# 2. The validators. lintian and rpmlint may warn; an error fails.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
no_errors() {  # no_errors <log> <command…>: the command succeeds and reports no error
  local log=$1 status
  shift
  "$@" >"$log" 2>&1
  status=$?
  sed 's/^/    /' "$log"
  ((status == 0)) && ! grep -q '^E: \|: E: ' "$log"
}
check "lintian finds no error in the deb" no_errors "$work/lintian.log" lintian --fail-on error "$deb"
# A published rpm carries the maker's signature, which rpmlint asks for: the copy
# it reads is signed with a throw-away key, trusted in a private rpm database.
sign_rpm() (  # sign_rpm <rpm> <signed copy>, in a shell of its own
  home=$work/rpm-home
  mkdir -p "$home/gnupg"
  chmod 700 "$home/gnupg"
  printf '%%_dbpath %s\n%%__gpg /usr/bin/gpg\n%%_gpg_name packages@corvanel.invalid\n' "$home/rpmdb" \
    >"$home/.rpmmacros"
  export GNUPGHOME=$home/gnupg HOME=$home
  gpg --batch --passphrase '' --quick-gen-key "Corvanel test packages <packages@corvanel.invalid>" ed25519 sign \
    never >/dev/null 2>&1 &&
    gpg --export --armor >"$home/key.asc" && rpm --initdb && rpm --import "$home/key.asc" && cp "$1" "$2" &&
    rpmsign --addsign "$2" >/dev/null 2>&1 && rpm -K "$2"
)
signed_rpm=$work/$(basename "$rpm_file")
check "the rpm takes a signature" logged "$work/rpmsign.log" sign_rpm "$rpm_file" "$signed_rpm"
check "rpmlint finds no error in the signed rpm" no_errors "$work/rpmlint.log" env HOME="$work/rpm-home" \
  rpmlint "$signed_rpm"

# 3. The deb installed by dpkg into a throw-away root, as a player's apt would
# (the system's own packages stand in for its dependencies). Under /opt, where
# the installed program knows it came from a package and may update itself.
if [[ $(id -u) -eq 0 && -w /opt ]]; then
  root=$(mktemp -d /opt/corvanel-package-test.XXXXXX)
  trap 'rm -rf "$work" "$root"' EXIT
  mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
  touch "$root/var/lib/dpkg/status"
  check "dpkg installs the deb into a throw-away root" \
    logged "$work/dpkg.log" dpkg --root="$root" --force-depends -i "$deb"
  updatable=1
else
  root=$work/root
  echo "note: not root, so the deb is unpacked instead of installed and the update is not tried"
  check "the deb unpacks into a throw-away root" dpkg-deb -x "$deb" "$root"
  updatable=0
fi
app_id=$(sed -n 's/^CORVANEL_APP_ID:STRING=//p' "$build/CMakeCache.txt")
entry=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
check "desktop-file-validate passes the desktop entry" no_errors "$work/desktop.log" desktop-file-validate "$entry"
check "desktop-file-validate says nothing" test ! -s "$work/desktop.log"
check "appstreamcli validates the AppStream data with no error or warning" \
  no_errors "$work/appstream.log" appstreamcli validate --no-net --no-color "$metainfo"
only_pedantic() { ! grep -q '^[EWI]: ' "$1"; }
check "appstreamcli says nothing but pedantic notes" only_pedantic "$work/appstream.log"
program=$(sed -n 's/^Exec=//p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
check "the entry's Exec ($program) is the installed program" test -x "$root/usr/bin/$program"
check "the entry's Icon has a 48 px, a 512 px and a scalable picture in the hicolor theme" \
  test -s "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" -a \
  -s "$root/usr/share/icons/hicolor/512x512/apps/$icon.png" -a \
  -s "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg"
check "the entry's StartupWMClass is the application id" grep -qx "StartupWMClass=$app_id" "$entry"

# make install: the same files, below DESTDIR and the prefix it is given.
installed_files() {
  DESTDIR=$work/destdir cmake --install "$build" --prefix /opt/corvanel-prefix >/dev/null &&
    diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 7)}' | sort) \
      <(cd "$work/destdir/opt/corvanel-prefix" && find . ! -type d | sed 's|^\./||' | sort)
}
check "make install puts the deb's files below DESTDIR and the prefix" installed_files

# The rpm holds the same files as the deb, and rpm installs it into a root of its own.
same_files() {
  diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort) \
    <(rpm -qlp --noartifact "$rpm_file" 2>/dev/null | while read -r f; do [[ -d $root$f ]] || echo "$f"; done | sort)
}
check "the rpm holds the files the deb holds" same_files
if [[ $(id -u) -eq 0 ]]; then
  check "rpm installs the rpm into a throw-away root" \
    logged "$work/rpm.log" rpm --root="$work/rpm-root" --nodeps -i "$rpm_file"
  check "the rpm's program is installed" test -x "$work/rpm-root/usr/bin/$program"
fi

# 4. The installed program as a player starts it, and its update, under Xvfb.
while read -r line; do
  echo "$line"
  case $line in
    ok\ *) passed=$((passed + 1)) ;;
    FAIL\ *) failed=$((failed + 1)) ;;
  esac
done < <(PYTHONPATH=$PWD/tests/window timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  python3 "$here/installed_check.py" "$root" "$root/usr/bin/$program" "$app_id" "$version" "$next_deb" "$key/minisign.key" \
  "$updatable" "$work" 2>"$work/check.log" ||
  echo "FAIL the installed program's checks: $(tail -n 5 "$work/check.log" | tr '\n' ' ')")
summary
