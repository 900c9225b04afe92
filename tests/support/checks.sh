# The tally of the shell check scripts: `check <name> <command…>` prints one
# "ok <name>" or "FAIL <name>" line and counts it in `passed` or `failed`.
# shellcheck shell=bash
passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}
