#!/usr/bin/env bash
# Installs the Debian packages that one purpose needs on a fresh Debian 12
# machine, and nothing more:
#   setup.sh [build] [test] [windows] [release]
#     build    the plug-in, the standalone app, vendrel-host and the presets
#              writer (the default when no purpose is named)
#     test     the build's packages plus everything the test command runs:
#              GoogleTest, benchmarks, clang-22 and the sanitizer runtimes,
#              a virtual X display with a window manager and input tools,
#              lilv, jalv with a JACK server, a headless Ardour 7 and Audacity
#     windows  the build's packages plus the MinGW-w64 cross toolchain and
#              Wine for the Windows build and its checks
#     release  the Linux packaging tools: dpkg-dev and lintian (with windows,
#              the installer builder NSIS and zip)
# Idempotent: installs only what is missing. Needs root (or sudo).
set -euo pipefail

build_packages=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source
    libfftw3-dev
    # the standalone app's audio (JUCE loads libjack at run time)
    libjack-jackd2-dev libasound2-dev
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    libkissfft-dev   # a third FFT engine in the display benchmark
    valgrind         # instructions per frame (bench/instructions-per-frame.sh)
    clang-22 libclang-rt-22-dev
    # editor tests under a virtual X server, with a window manager and real input
    xvfb xauth x11-utils openbox xdotool
    # the LV2 bundle through a real LV2 host library, and lv2info
    liblilv-dev lilv-utils
    # the LV2 editor in jalv.gtk3 and jalv.qt5 (which needs Qt's X11 extras to
    # embed it), on a private JACK server (dummy driver)
    jalv libqt5x11extras5 jackd2
    # the session tests in a headless Ardour 7, and the LV2 bundle in Audacity
    ardour audacity
    # sound figures and the render comparison script
    python3 python3-numpy python3-soundfile
)
release_packages=(
    dpkg-dev lintian
)
windows_packages=(
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine python3 file
    nsis zip   # the installer and the plain zip of a release
)

purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(build)

packages=("${build_packages[@]}")
for purpose in "${purposes[@]}"; do
    case "$purpose" in
        build) ;;
        test) packages+=("${test_packages[@]}") ;;
        windows) packages+=("${windows_packages[@]}") ;;
        release) packages+=("${release_packages[@]}") ;;
        *) echo "setup: unknown purpose \"$purpose\" (expected build, test, windows or release)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present (${purposes[*]})"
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
