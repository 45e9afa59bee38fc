#!/usr/bin/env bash
# Runs bench/library.mjs under a private X server and session bus, like the
# end-to-end tests. Needs the test build (build/test).
set -euo pipefail
cd "$(dirname "$0")/.."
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
dbus-run-session -- node bench/library.mjs
