#!/usr/bin/env bash
# Builds the program and runs every test. The interface's tests need nothing
# of the C++ build, so they run beside it and CTest at a lower priority (the
# build and the C++ tests keep the cores they need; the interface's tests take
# what is left); their output waits in a log and is printed once everything
# else has finished. CORVANEL_INTERFACE_TESTS=after runs them after the window
# checks instead (bench/ci_under_load.sh measures both).
#   [PACKAGE_BUILD=<dir> RELEASE_FLAGS=…] scripts/run_tests.sh <build-dir> <jobs>
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=${1:?usage: scripts/run_tests.sh <build-dir> <jobs>}
jobs=${2:?usage: scripts/run_tests.sh <build-dir> <jobs>}

interface_log=$build/interface-tests.log
# The browser tests serve the interface the build made (make ui builds it first).
CORVANEL_UI_DIST=$(realpath "$build")/ui-dist
export CORVANEL_UI_DIST
interface_tests() {
  (cd ui && npm test && echo "--- vitest done at ${SECONDS}s" && npm run test:browser && echo "--- browser tests done at ${SECONDS}s") \
    >"$interface_log" 2>&1
}
if [[ ${CORVANEL_INTERFACE_TESTS:-beside} == beside ]]; then
  # A function cannot be niced; the subshell renices itself before it starts them.
  # The browsers keep that priority (ui/tests/browser/chromium-at-test-priority.sh).
  (renice -n 10 -p "$BASHPID" >/dev/null && interface_tests) &
  interface=$!
fi

# The player's optimised program, its packages and their checks (PACKAGE_BUILD
# names its build folder) need nothing of the test build either: beside it too,
# at the same lower priority, into a log of their own.
package_log=$build/package-tests.log
if [[ -n ${PACKAGE_BUILD:-} ]]; then
  (renice -n 10 -p "$BASHPID" >/dev/null && bash tests/package/run.sh "$PACKAGE_BUILD" "$jobs" && \
    echo "--- package checks done at ${SECONDS}s") >"$package_log" 2>&1 &
  packages=$!
fi

# Each phase's end, in seconds since the start: where a slow machine's time goes.
phase() { echo "--- $1 at ${SECONDS}s"; }
failed=()
if cmake --build "$build" -j "$jobs"; then
  phase "C++ build done"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300) || failed+=("C++ tests")
  phase "C++ tests done"
  bash tests/window/run.sh "$build" || failed+=("window checks")
  phase "window checks done"
else
  failed+=("C++ build")
fi
if [[ -v interface ]]; then
  wait "$interface" || failed+=("interface tests")
else
  interface_tests || failed+=("interface tests")
fi
phase "interface tests done"
if [[ -v packages ]]; then
  wait "$packages" || failed+=("package checks")
  phase "package checks done"
fi

echo "--- interface tests ($interface_log)"
cat "$interface_log"
if [[ -v packages ]]; then
  echo "--- package checks ($package_log)"
  cat "$package_log"
fi
if ((${#failed[@]})); then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "every test passed"
