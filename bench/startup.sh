#!/usr/bin/env bash
# Start-up benchmark: exec to the page's first command answered, against a
# minimal WebKitGTK program (median of 10 runs each, under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/floor" bench/startup/floor.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
bash tools/with-display.sh python3 bench/startup/measure.py "${RUNS:-10}" "$PWD/build/release/quorvel" "$work/floor"
