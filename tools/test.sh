#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every suite: the native
# tests (CTest), the web modules' tests and the end-to-end tests of the real
# program. Ends with one line "N passed, N failed, N skipped" over all suites.
set -uo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh || exit 1
bash tools/build.sh test || { echo "0 passed, 1 failed, 0 skipped"; exit 1; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
passed=0 failed=0 skipped=0

run_ctest() { # build directory
  local log total native_failed native_skipped
  log="$logs/ctest-$(basename "$1").log"
  ctest --test-dir "$1" --output-on-failure -j"$(nproc)" --timeout 300 2>&1 | tee "$log"
  total=$(grep -Eo 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
  native_failed=$(grep -Eo '[0-9]+ tests failed out of' "$log" | grep -Eo '^[0-9]+' || echo 0)
  native_skipped=$(grep -c '\*\*\*Skipped\|Not Run (Disabled)' "$log" || true)
  if [ "$total" -eq 0 ]; then native_failed=1; fi
  passed=$((passed + total - native_failed - native_skipped))
  failed=$((failed + native_failed))
  skipped=$((skipped + native_skipped))
}

echo "== native tests"
run_ctest build/test
echo "== native tests on the portable code paths"
run_ctest build/portable

count_node() { # log file
  local p f s
  p=$(grep -Eo '^ℹ pass [0-9]+' "$1" | grep -Eo '[0-9]+' || echo 0)
  f=$(grep -Eo '^ℹ fail [0-9]+' "$1" | grep -Eo '[0-9]+' || echo 0)
  s=$(grep -Eo '^ℹ skipped [0-9]+' "$1" | grep -Eo '[0-9]+' || echo 0)
  c=$(grep -Eo '^ℹ cancelled [0-9]+' "$1" | grep -Eo '[0-9]+' || echo 0)
  if [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p)); failed=$((failed + f + c)); skipped=$((skipped + s))
}

echo "== web module tests"
node --test --test-reporter=spec tests/unit/ 2>&1 | tee "$logs/unit.log"
count_node "$logs/unit.log"

echo "== end-to-end tests"
bash tools/e2e.sh 2>&1 | grep -v '^dbus-daemon\[' | tee "$logs/e2e.log"
count_node "$logs/e2e.log"

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
