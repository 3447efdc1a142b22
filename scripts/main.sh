#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the plug-in, installs the VST3
# bundle into ~/.vst3, the LV2 bundle into ~/.lv2 and the factory presets into
# the machine-wide presets folder, builds the standalone app, shows what a
# VST3 host sees in the plug-in and renders demo files through it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/setup.sh build

export CCACHE_BASEDIR="$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
cmake --build build --target Vendrel_VST3 Vendrel_LV2 Vendrel_Standalone vendrel-host -j"$(nproc)"

artefacts="build/plugin/Vendrel_artefacts/Release"
host="build/tools/host/vendrel-host"
installed="$HOME/.vst3/Vendrel.vst3"

install_bundle() {
    mkdir -p "$(dirname "$2")"
    rm -rf "$2"
    cp -r "$1" "$2"
    echo "Installed $2"
}
install_bundle "$artefacts/VST3/Vendrel.vst3" "$installed"
install_bundle "$artefacts/LV2/Vendrel.lv2" "$HOME/.lv2/Vendrel.lv2"
echo "Standalone app: $root/$artefacts/Standalone/Vendrel"

# Factory presets go where the plug-in looks for them on Linux, the folder
# the Debian package installs them into; that needs root.
presets="/usr/share/vendrel/presets"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
$sudo mkdir -p "$presets"
$sudo cp -r resources/presets/. "$presets"/
echo "Installed $(find resources/presets -name '*.preset' | wc -l) factory presets into $presets"
echo

"$host" info "$installed"

if [ -x scripts/render-demos.sh ]; then
    echo
    scripts/render-demos.sh "$host" "$installed" "$root/out/demo"
fi
