#!/usr/bin/env bash
# Runs the end-to-end tests (default: every tests/e2e/*.test.mjs) against the
# test build under a private X server and a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(ls tests/e2e/*.test.mjs 2>/dev/null || true)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "no end-to-end tests"
  exit 0
fi

bash tools/with-display.sh node --test --test-concurrency=1 --test-reporter=spec "${files[@]}"
