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

# Xvfb picks a free display and writes its number to descriptor 3.
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
export NO_AT_BRIDGE=1

dbus-run-session -- node --test --test-concurrency=1 --test-reporter=spec "${files[@]}"
