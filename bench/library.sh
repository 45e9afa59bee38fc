#!/usr/bin/env bash
# Runs bench/library.mjs under a private X server and session bus, like the
# end-to-end tests. Needs the test build (build/test), whose core libraries
# also make the small program that times the native stages.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/test
libs=""
for layer in app shell export drive storage base; do libs="$libs $build/libquorvel_$layer.a"; done
g++ -std=gnu++23 -O2 -DNDEBUG -I"$build/layers/app" bench/library_native.cpp $libs \
    $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gio-unix-2.0 libsecret-1 libbrotlienc libbrotlidec libcrypto libcurl) \
    -lpthread -o "$build/library_native"
exec bash tools/with-display.sh node bench/library.mjs "$PWD/$build/library_native" "$@"
