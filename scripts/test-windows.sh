#!/usr/bin/env bash
# Builds the Windows x64 bundle and vendrel-host.exe (scripts/build-windows.sh)
# and the Linux bundle and host, then checks the Windows build under Wine
# against the Linux build (scripts/wine-checks.py): the module's type, exports
# and imports, the host's report, the echo renders, states saved on one build
# restored on the other, the preset folders, a preset named in three scripts
# (saved, listed, reloaded, deleted to the recycle bin) and the editor's
# snapshot.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

section() { printf '\n==== %s ====\n' "$*"; }

section "Windows build (MinGW-w64)"
./scripts/build-windows.sh build-win

section "Linux build of the bundle and host"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
cmake --build build --target Vendrel_VST3 vendrel-host -j"$(nproc)"

section "The Windows build under Wine, against the Linux build"
# Wine's windowing needs an X server even for a console program that creates
# JUCE's hidden message window: a private Xvfb.
tools/host/with-xvfb.sh python3 scripts/wine-checks.py \
    --linux-host build/tools/host/vendrel-host \
    --linux-bundle build/plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3 \
    --windows-host build-win/tools/host/vendrel-host.exe \
    --windows-bundle build-win/plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3 \
    --work build-win/wine-checks
