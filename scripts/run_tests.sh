#!/usr/bin/env bash
# Builds the program and runs every test. The interface's tests need nothing
# of the C++ build, so they run beside it and CTest; their output waits in a
# log and is printed once everything else has finished.
#   scripts/run_tests.sh <build-dir> <jobs>
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/run_tests.sh <build-dir> <jobs>}
jobs=${2:?usage: scripts/run_tests.sh <build-dir> <jobs>}

interface_log=$build/interface-tests.log
(cd ui && npm test && npm run test:browser) >"$interface_log" 2>&1 &
interface=$!

failed=()
if cmake --build "$build" -j "$jobs"; then
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300) || failed+=("C++ tests")
  bash tests/window/run.sh "$build" || failed+=("window checks")
else
  failed+=("C++ build")
fi
wait "$interface" || failed+=("interface tests")

echo "--- interface tests ($interface_log)"
cat "$interface_log"
if ((${#failed[@]})); then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "every test passed"
