#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Vendrel's
# tools need on a fresh Debian 12 machine. Idempotent: installs only what is
# missing. Needs root (or sudo).
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source
    libfftw3-dev
    # tests, benchmarks and sanitizer builds
    libgtest-dev libgmock-dev libbenchmark-dev
    libkissfft-dev   # a third FFT engine in the display benchmark
    valgrind         # instructions per frame (bench/instructions-per-frame.sh)
    clang-22 libclang-rt-22-dev
    # editor tests under a virtual X server
    xvfb xauth x11-utils
    # the standalone app's audio (JUCE loads libjack at run time)
    libjack-jackd2-dev libasound2-dev
    # the LV2 bundle through a real LV2 host library, and lv2info
    liblilv-dev lilv-utils
    # the session tests in a headless Ardour 7
    ardour
    # the Windows build (scripts/build-windows.sh) and its checks under Wine
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine python3 file
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
