#!/usr/bin/env bash
# clang-tidy (the repository's .clang-tidy) over the C++ files changed against
# main: committed, staged or not. A changed header is checked through its own
# .cpp. Any finding of the configured checks fails. Clang 16 is the oldest that
# reads the project's C++20 (structured bindings in lambdas); asio does not see
# its coroutines without ASIO_HAS_CO_AWAIT. It still refuses libstdc++ 12's
# vector of the still incomplete pair in JsonNode, which GCC accepts: those
# compiler errors are not findings, and the checks run on the rest.
#   scripts/tidy_changed.sh <build-dir>   (LINT_BASE=<ref> compares with another commit)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/tidy_changed.sh <build-dir>}
command -v clang-tidy-16 >/dev/null || {
  echo "tidy: clang-tidy-16 is missing; run scripts/setup.sh"
  exit 1
}
[[ -f $build/compile_commands.json ]] || {
  echo "tidy: no $build/compile_commands.json; configure the build first"
  exit 1
}

if [[ -n ${LINT_BASE:-} ]]; then
  base=$(git merge-base HEAD "$LINT_BASE")
else
  base=
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref")
      break
    fi
  done
  [[ -n $base ]] || {
    echo "tidy: no main branch to compare with; set LINT_BASE"
    exit 1
  }
fi

# Changed files that still exist, as the units the build compiles.
mapfile -t units < <(
  git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.hpp' | sed 's/\.hpp$/.cpp/' | sort -u |
    python3 -c '
import json, os, sys
compiled = {os.path.relpath(e["file"], os.getcwd()) for e in json.load(open(sys.argv[1]))}
for line in sys.stdin:
    if line.strip() in compiled:
        print(line.strip())
' "$build/compile_commands.json"
)
if ((${#units[@]} == 0)); then
  echo "tidy: no changed C++ unit against ${base:0:12}"
  exit 0
fi
echo "tidy: ${#units[@]} changed units against ${base:0:12}"
log=$build/tidy.log
printf '%s\n' "${units[@]}" |
  xargs -P "${JOBS:-$(nproc)}" -n 4 clang-tidy-16 -p "$build" --quiet --extra-arg=-DASIO_HAS_CO_AWAIT=1 \
    >"$log" 2>&1 || true
if grep -E ': (warning|error): .*\[[a-z]+-[a-z0-9.-]+(,-warnings-as-errors)?\]$' "$log" | grep -v '\[clang-diagnostic-'; then
  echo "tidy: findings above (whole output in $log)"
  exit 1
fi
echo "tidy: no findings"
