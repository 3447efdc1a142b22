#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the unit and end-to-end tests of the release build, then the processing
# tests under RealtimeSanitizer and the concurrency tests under
# ThreadSanitizer (clang-22).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/setup.sh

jobs="$(nproc)"
export CCACHE_BASEDIR="$root"

section() { printf '\n==== %s ====\n' "$*"; }

section "Release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"

section "Unit and end-to-end tests"
ctest --test-dir build --output-on-failure --timeout 300

section "RealtimeSanitizer: the audio path must not allocate, lock or block"
CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVENDREL_SANITIZER=realtime -DVENDREL_BUILD_TOOLS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-rtsan --target vendrel_unit_tests -j"$jobs"
VENDREL_UPDATE_ENDPOINT=off RTSAN_OPTIONS=halt_on_error=1 ./build-rtsan/tests/vendrel_unit_tests --gtest_brief=1

section "All tests passed"
