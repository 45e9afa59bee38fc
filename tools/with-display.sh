#!/usr/bin/env bash
# Runs a command under a private X server and a private session bus, as the
# end-to-end tests and the benchmarks need: with-display.sh COMMAND [ARGS...]
set -euo pipefail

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

dbus-run-session -- "$@"
