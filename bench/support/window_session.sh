# shellcheck shell=bash
# Sourced by the window benchmarks after they have read their arguments:
#   source "$here/support/window_session.sh" "$build" <the script's other arguments>
# reruns the script under Xvfb and a D-Bus session of its own (with the same
# arguments), then gives it a scratch folder `$work` (removed at exit), an empty
# HOME in it and a data folder `$data`. `write_bench_settings [json members]`
# writes the data folder's settings: terms accepted, no update check, the dark
# theme, plus the members given.
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$@"
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
data=$work/data
mkdir -p "$HOME" "$data"

# Benchmarks that add nothing call it without arguments.
# shellcheck disable=SC2120
write_bench_settings() {
  printf '{"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": true, "check_updates": false, "theme": "dark"%s}\n' \
    "${1:+, $1}" >"$data/settings.json"
}
