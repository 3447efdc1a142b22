#!/usr/bin/env bash
# Makes the README's pictures of the editor, one per tape style, with
# `vendrel-host snapshot` on the built bundle under a private virtual display.
# Usage: editor-pictures.sh [VENDREL_HOST BUNDLE OUTPUT_DIR]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="${1:-$root/build/tools/host/vendrel-host}"
bundle="${2:-$root/build/plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3}"
out="${3:-$root/docs}"
mkdir -p "$out"

snapshot() {
    local style="$1"; shift
    "$root/tools/host/with-xvfb.sh" "$host" snapshot "$bundle" --out "$out/editor-style-$style.png" \
        --set "TapeStyle=$style" "$@"
}

snapshot A --set DelayTimeMs=95 --set DelayFeedback=20 --set DelayMixAmount=45 --set TapeDrive=25
snapshot B --set DelayTimeSync=On --set DelayTimeBt=1/8D --set DelayFeedback=80 --set DelayMixAmount=55 \
    --set TapeSmear=45 --set TapeDrive=35
snapshot C --set TapeWarble=85 --set TapeSpeed0=35 --set TapeDrive=60 --set TapeFuzz=-36 --set DelayTimeMs=320 \
    --set DelayFeedback=55
snapshot D --set TapeSpeedLink=Off --set TapeSpeed0=30 --set TapeSpeed1=70 --set TapeFuzzSmooth=Off \
    --set DelayMixEnabled=Off --set TapeDrive=80
