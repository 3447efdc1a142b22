#!/usr/bin/env bash
# Renders a short synthesized musical loop through the installed plug-in with a
# few typical settings, so that what Vendrel does can be heard without a DAW.
# The last renders go through factory presets (resources/presets).
# Usage: render-demos.sh VENDREL_HOST BUNDLE OUTPUT_DIR
set -euo pipefail

host="$1"
bundle="$2"
out="$3"
mkdir -p "$out"

render() {
    local name="$1"; shift
    "$host" render "$bundle" --signal loop --bpm 120 --seconds 8 --out "$out/$name.wav" "$@"
    echo "  $out/$name.wav"
}

echo "Demo renders (48 kHz stereo, 120 BPM):"
render dry-loop --set DelayMixEnabled=Off --set TapeDrive=0 --set TapeWarble=0 --set TapeSmear=0 --set TapeFuzz=-80
render slapback --set DelayTimeMs=95 --set DelayFeedback=20 --set DelayMixAmount=45 --set TapeDrive=25
render dub-echo --tail 6 --set DelayTimeSync=On --set DelayTimeBt=1/8D --set DelayFeedback=80 \
    --set DelayMixAmount=55 --set TapeSmear=45 --set TapeDrive=35 --set TapeStyle=B
render warbled-style-c --tail 3 --set TapeStyle=C --set TapeWarble=85 --set TapeSpeed0=35 --set TapeDrive=60 \
    --set TapeFuzz=-36 --set DelayTimeMs=320 --set DelayFeedback=55
presets="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/resources/presets"
render preset-rockabilly-slap --tail 2 --preset "$presets/Slapback/Rockabilly Slap.preset"
render preset-dotted-dub-siren --tail 6 --preset "$presets/Dub/Dotted Dub Siren.preset"
render preset-worn-cassette --tail 3 --preset "$presets/Lo-Fi/Worn Cassette.preset"
