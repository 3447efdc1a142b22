#!/usr/bin/env bash
# Instructions per stereo frame of the built bundle, counted by callgrind
# while vendrel-host renders its musical loop at 48 kHz (or --rate) stereo in
# 512-sample blocks (or --block), once per tape style (defaults otherwise, or
# with the given settings on top).
#
#   bench/instructions-per-frame.sh [--build DIR] [--bundle PATH] [--seconds S] [--rate HZ] [--block N]
#                                   [--signal NAME] [--isa LIST] [--set ID=VALUE ...]
#
# --signal is vendrel-host's generated input (default loop); `--signal silence`
# gives the cost of host blocks with nothing coming in.
# --isa avx2,sse2 measures each instruction set path in turn: "sse2" renders
# with VENDREL_ISA=sse2 (the baseline), "avx2" with the path the processor
# supports (AVX2 where it has it). Without it, the processor's choice alone.
#
# Two figures per style:
#   whole    instructions of the whole host process for an S-second render
#            minus those of a 1-second render, divided by the frames between
#            (so loading and preparing cancel out; generating the input and
#            writing the WAV file are included);
#   plugin   instructions inside the plug-in's processBlock (inclusive), divided by
#            all rendered frames.
# Needs valgrind (scripts/setup.sh installs it).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
bundle=""
seconds=10
rate=48000
block=512
signal=loop
extra=()
isas=""

while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --bundle) bundle="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --rate) rate="$2"; shift 2 ;;
        --block) block="$2"; shift 2 ;;
        --signal) signal="$2"; shift 2 ;;
        --set) extra+=(--set "$2"); shift 2 ;;
        --isa) isas="$2"; shift 2 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

host="$build/tools/host/vendrel-host"
[[ -n "$bundle" ]] || bundle="$(find "$build" -name 'Vendrel.vst3' -type d -path '*VST3*' | head -n 1)"
[[ -x "$host" && -d "$bundle" ]] || { echo "build vendrel-host and the bundle first (looked in $build)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing: run scripts/setup.sh" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One callgrind run of a render: prints the instructions of the whole process
# and those inside the plug-in's processBlock (inclusive), space-separated.
render() {   # seconds, style, instruction set ("" for the processor's choice)
    local out="$work/callgrind.out"
    local isa=()
    [[ "${3:-}" == sse2 ]] && isa=(VENDREL_ISA=sse2)
    rm -f "$out"
    env -u DISPLAY -u VENDREL_ISA "${isa[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" \
        "$host" render "$bundle" --signal "$signal" --seconds "$1" --rate "$rate" --block "$block" --channels 2 \
        --out "$work/out.wav" --set "TapeStyle=$2" "${extra[@]}" >/dev/null 2>"$work/valgrind.log" \
        || { cat "$work/valgrind.log" >&2; exit 1; }
    local total inside
    total="$(awk '/^totals:/ { print $2 }' "$out")"
    inside="$(callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null \
              | grep 'processBlock(juce::AudioBuffer<float>' | head -n 1 | awk '{ gsub(",", "", $1); print $1 }')"
    echo "$total ${inside:-0}"
}

frames=$(( seconds * rate ))

if [[ -z "$isas" ]]; then
    read -r short _ < <(render 1 A)
    printf '%-6s %12s %12s\n' style whole plugin

    for style in A B C D; do
        read -r long inside < <(render "$seconds" "$style")
        awk -v l="$long" -v s="$short" -v i="$inside" -v f="$frames" -v r="$rate" -v st="$style" \
            'BEGIN { printf "%-6s %12.0f %12.0f\n", st, (l - s) / (f - r), i / f }'
    done
    exit 0
fi

printf '%-6s %-6s %12s %12s\n' path style whole plugin

for isa in ${isas//,/ }; do
    read -r shortOnPath _ < <(render 1 A "$isa")
    for style in A B C D; do
        read -r long inside < <(render "$seconds" "$style" "$isa")
        awk -v l="$long" -v s="$shortOnPath" -v i="$inside" -v f="$frames" -v r="$rate" -v st="$style" -v p="$isa" \
            'BEGIN { printf "%-6s %-6s %12.0f %12.0f\n", p, st, (l - s) / (f - r), i / f }'
    done
done
