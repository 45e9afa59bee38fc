#!/usr/bin/env bash
# Start-up benchmark: exec to the page's first command answered, against a
# minimal WebKitGTK program (median of 10 runs each, under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
work=$(mktemp -d)
trap 'kill ${xvfb_pid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
gcc -O2 -o "$work/floor" bench/startup/floor.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
dbus-run-session -- python3 bench/startup/measure.py "${RUNS:-10}" "$PWD/build/release/quorvel" "$work/floor"
