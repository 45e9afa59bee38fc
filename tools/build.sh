#!/usr/bin/env bash
# Builds the web files and the program: build/release (what ships) and, with
# "test", also build/test (WebDriver-enabled, with the native tests) and
# build/portable (only the native tests, on the portable code paths).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

node tools/build-web.mjs

configure() { # dir, options...
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S native -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUORVEL_EMBED_CACHE="$PWD/build/embed-cache" "$@" >/dev/null
  fi
}

configure build/release -DQUORVEL_TESTS=OFF
cmake --build build/release -j"$jobs" --target quorvel
if [ "${1:-}" = "test" ]; then
  configure build/test -DQUORVEL_WEBDRIVER=ON
  cmake --build build/test -j"$jobs"
  configure build/portable -DQUORVEL_PORTABLE_SIMD=ON
  cmake --build build/portable -j"$jobs" --target quorvel_tests
fi
