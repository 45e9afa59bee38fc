#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quorvel is built (build/release/quorvel) but there is no display to open its window on." >&2
  echo "Start it from a desktop session, or set DISPLAY." >&2
  exit 1
fi
exec build/release/quorvel
