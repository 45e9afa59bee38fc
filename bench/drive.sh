#!/bin/sh
# Builds and runs the Drive benchmark against the native core libraries of a
# CMake build (build/test by default, or the directory given as $1) and the
# fake Google of tests/fake-google/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/test"}
out="$build/drive_bench"
libs=""
for layer in app shell export drive storage base; do libs="$libs $build/libquorvel_$layer.a"; done
g++ -std=gnu++23 -O2 -DNDEBUG -I"$build/layers/app" -I"$root/native/tests" \
    -DQUORVEL_FAKE_GOOGLE="\"$root/tests/fake-google/main.mjs\"" \
    "$root/bench/drive_bench.cpp" $libs \
    $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gio-unix-2.0 libsecret-1 libbrotlienc libbrotlidec libcrypto libcurl) \
    -lpthread -o "$out"
exec "$out"
