#!/usr/bin/env bash
# Runs every test suite, each one also when a suite before it failed; at the end names every
# suite that failed, with the tests in it that failed, and exits non-zero if one did. Each
# suite's output is shown as it runs and kept in $OUT/test-logs/<suite>.log.
#
#   tools/run-tests.sh [suite ...]   (make targets; default: all of them, in the order below)
set -uo pipefail
cd "$(dirname "$0")/.."
make=${MAKE:-make}
logs=${OUT:-out}/test-logs
mkdir -p "$logs"
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(test-layers test-host test-web test-e2e test-gtk test-fuzz)

# The names of the failed tests in a suite's log, one a line.
failed_tests() {
  local log=$1
  sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$log" | case $2 in
    test-host)
      # CTest: "The following tests FAILED:" and then "<tab>  12 - name (Failed)".
      sed -n '/^The following tests FAILED:/,/^[^[:space:]]/{s/^[[:space:]]\+[0-9]\+ - //p}' ;;
    test-web)
      # Vitest: " FAIL  <project> <file> > <group> > <test>".
      grep -E '^ *FAIL ' | sed -E 's/^ *FAIL +//' | sort -u ;;
    test-e2e | test-gtk)
      # node --test (spec): after "failing tests:", each "test at <file:line:col>" and its "✖ <name>".
      awk '/^✖ failing tests:/ { on = 1; next }
           on && /^test at / { at = substr($0, 9); next }
           on && at != "" && /^✖ / { sub(/^✖ /, ""); sub(/ \([0-9.]+m?s\)$/, ""); print $0 " (" at ")"; at = "" }' ;;
    test-fuzz)
      grep -E '^fuzz target failed: ' | sed 's/^fuzz target failed: //' ;;
    *) cat >/dev/null ;;
  esac
}

failed=()
for suite in "${suites[@]}"; do
  echo "=== $suite"
  $make --no-print-directory "$suite" 2>&1 | tee "$logs/$suite.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("$suite")
done

echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "=== every suite passed: ${suites[*]}"
  exit 0
fi
echo "=== failed: ${failed[*]}"
for suite in "${failed[@]}"; do
  echo "--- $suite (log: $logs/$suite.log)"
  failed_tests "$logs/$suite.log" "$suite" | sed 's/^/  /'
done
exit 1
