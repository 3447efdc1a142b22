#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 bundle and vendrel-host.exe with Debian's
# MinGW-w64 toolchain into build-win/ (or the folder given as the first
# argument):
#   build-win/plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3/Contents/x86_64-win/Vendrel.vst3
#   build-win/tools/host/vendrel-host.exe
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${1:-build-win}"

./scripts/setup.sh windows

# ccache keys objects on paths relative to the checkout, so a fresh clone
# (or another folder) reuses earlier builds.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target Vendrel_VST3 vendrel-host -j"$(nproc)"
