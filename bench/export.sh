#!/usr/bin/env bash
# Runs bench/export.mjs under a private X server and session bus, like the
# end-to-end tests. Needs the test build (build/test) and soffice.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tools/with-display.sh node bench/export.mjs "$@"
