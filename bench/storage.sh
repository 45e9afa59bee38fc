#!/bin/sh
# Builds and runs the storage benchmark against the native core libraries of
# a CMake build (build/test by default, or the directory given as $1).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/test"}
out="$build/storage_bench"
libs=""
for layer in app shell export drive storage base; do libs="$libs $build/libquorvel_$layer.a"; done
g++ -std=gnu++23 -O2 -DNDEBUG -I"$build/layers/app" \
    "$root/bench/storage_bench.cpp" $libs \
    $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 gio-unix-2.0 libsecret-1 libbrotlienc libbrotlidec libcrypto libcurl) \
    -lpthread -o "$out"
exec "$out"
