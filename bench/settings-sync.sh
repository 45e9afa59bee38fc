#!/usr/bin/env bash
# Runs bench/settings-sync.mjs under a private X server and session bus, like
# the end-to-end tests. Needs the test build (build/test) and a C compiler
# with libcurl for the upload floor.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tools/with-display.sh node bench/settings-sync.mjs
