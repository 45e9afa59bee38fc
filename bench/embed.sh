#!/usr/bin/env bash
# Embedding benchmark: with a 20 MB stand-in bundle in the generated web
# folder, the embedded table's rebuild after one line of src/studio.css
# changed (each file compressed once and cached) against a full embed of the
# same files with no cache, in the same run. Each rebuild is the generator's
# run plus compiling its source, as the build does. Goal: under one tenth.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh >/dev/null
python3 bench/embed/measure.py build/release/embed-assets src native/icons/32x32.png build/release/layers/shell
