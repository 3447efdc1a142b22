#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the unit and end-to-end tests of the release build, then the processing
# tests under RealtimeSanitizer, the concurrency tests under ThreadSanitizer,
# the plug-in unloaded by a bare host under AddressSanitizer and a bounded
# fuzzing run of the saved-state reader and of the preset loader (all with
# clang-22).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/setup.sh build test

jobs="$(nproc)"
export CCACHE_BASEDIR="$root"
# Sanitizer builds carry debug info; without this ccache would key every
# object on the checkout's folder, and a fresh clone would miss the cache.
export CCACHE_NOHASHDIR=1

section() { printf '\n==== %s ====\n' "$*"; }

section "Release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=ON -DVENDREL_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$jobs"

section "Unit and end-to-end tests"
# Headless: JUCE needs no X server for these, and connecting to one costs
# every test process seconds.
env -u DISPLAY ctest --test-dir build --output-on-failure --timeout 300 -E 'WithTheEditorOpen|WithAWindowManager'

section "The editor opened on a hosted plug-in, on a private virtual X display"
tools/host/with-xvfb.sh ctest --test-dir build --output-on-failure --timeout 300 -R 'WithTheEditorOpen'

section "The editor driven with real X key and mouse events, under a window manager"
# The standalone app, the VST3 editor hosted by vendrel-host, the LV2 editor in jalv.
# A case that fails is run again, up to three times in all: under load, a click
# on an item of the editor's right-click menu in jalv.gtk3 was once not taken
# (the menu stayed open) in five runs of these cases; the cause is not found yet.
tests/e2e/x11/with-window-manager.sh ctest --test-dir build --output-on-failure --timeout 300 --repeat until-pass:3 -R 'WithAWindowManager'


section "The Linux release package holds exactly the formats, the app, the presets and the licences"
./scripts/release.sh --linux-only --no-lintian > /dev/null
tests/release/check-deb.sh dist/vendrel_*_amd64.deb build/plugin/Vendrel_artefacts/Release

section "RealtimeSanitizer: the audio path must not allocate, lock or block"
CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVENDREL_SANITIZER=realtime -DVENDREL_BUILD_TOOLS=OFF -DVENDREL_BUILD_BENCH=OFF -DVENDREL_FORMATS=VST3 >/dev/null
cmake --build build-rtsan --target vendrel_unit_tests -j"$jobs"
VENDREL_UPDATE_ENDPOINT=off RTSAN_OPTIONS=halt_on_error=1 ./build-rtsan/tests/vendrel_unit_tests --gtest_brief=1

section "ThreadSanitizer: the display worker, the audio-side producer and the reader together"
CC=clang-22 CXX=clang++-22 cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVENDREL_SANITIZER=thread -DVENDREL_BUILD_TOOLS=OFF -DVENDREL_BUILD_BENCH=OFF -DVENDREL_FORMATS=VST3 >/dev/null
cmake --build build-tsan --target vendrel_unit_tests -j"$jobs"
VENDREL_UPDATE_ENDPOINT=off TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build-tsan/tests/vendrel_unit_tests --gtest_brief=1 \
    --gtest_filter='*ThreadDecorator*:*Display*:*ModulatorMatrix*:*StallTimer*:*OffThread*'

section "AddressSanitizer: a bare VST3 host unloads the plug-in while its update check hangs and restores damaged states; the editor, its parts, the presets bar and hostile states and presets"
CC=clang-22 CXX=clang++-22 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVENDREL_SANITIZER=address -DVENDREL_BUILD_TOOLS=OFF -DVENDREL_BUILD_BENCH=OFF -DVENDREL_FORMATS=VST3 >/dev/null
cmake --build build-asan --target vendrel_unload_host vendrel_state_host vendrel_unit_tests -j"$jobs"
ASAN_OPTIONS=halt_on_error=1 ctest --test-dir build-asan --output-on-failure --timeout 300 \
    -R '^(UnloadWhileTheUpdateLookupHangs|RestoreDamagedComponentStates)$'
# Leak checking is off: JUCE keeps process-wide singletons alive until exit.
VENDREL_UPDATE_ENDPOINT=off ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 ./build-asan/tests/vendrel_unit_tests --gtest_brief=1 \
    --gtest_filter='*Editor*:*TopBar*:*Display*:*Preset*'

section "Fuzzing the saved-state reader (AddressSanitizer and UndefinedBehaviorSanitizer)"
CC=clang-22 CXX=clang++-22 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVENDREL_SANITIZER=fuzzer -DVENDREL_BUILD_TOOLS=OFF -DVENDREL_BUILD_BENCH=OFF -DVENDREL_FORMATS=VST3 >/dev/null
cmake --build build-fuzz --target vendrel_state_fuzzer -j"$jobs"
corpus="$(mktemp -d)"
cp tests/fuzz/corpus/* "$corpus"/
# Leak checking is off: JUCE keeps process-wide singletons alive until exit.
ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/tests/fuzz/vendrel_state_fuzzer \
    -max_total_time="${VENDREL_FUZZ_SECONDS:-60}" -rss_limit_mb=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$corpus/" "$corpus" 2>&1 | tail -n 12
rm -rf "$corpus"

section "Fuzzing the preset loader (AddressSanitizer and UndefinedBehaviorSanitizer)"
cmake --build build-fuzz --target vendrel_preset_fuzzer -j"$jobs"
corpus="$(mktemp -d)"
cp tests/fuzz/preset-corpus/* "$corpus"/
ASAN_OPTIONS=detect_leaks=0 ./build-fuzz/tests/fuzz/vendrel_preset_fuzzer \
    -max_total_time="${VENDREL_PRESET_FUZZ_SECONDS:-30}" -rss_limit_mb=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$corpus/" "$corpus" 2>&1 | tail -n 12
rm -rf "$corpus"

section "Independent conformance checks of the Release bundle (VST3 SDK validator, pluginval)"
conformance="$root/../shared/tools/conformance.sh"
if [ -x "$conformance" ]; then
    # A private virtual display for pluginval's editor tests, whatever DISPLAY says.
    env -u DISPLAY "$conformance" "$root/build/plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3"
    # pluginval with its tests in random order and random parameter values, on
    # two fixed seeds (both once failed the state restoration of the switches).
    for seed in 13 31337; do
        echo "pluginval --randomise --random-seed $seed"
        tools/host/with-xvfb.sh "$root/../shared/tools/pluginval" --strictness-level 10 --validate-in-process \
            --random-seed "$seed" --randomise --sample-rates 8000,22050,44100,96000,192000,384000 --block-sizes 1,7,33,512,4096,8192 \
            --timeout-ms 300000 --validate "$root/build/plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3" \
            > "$root/build/pluginval-seed-$seed.txt" 2>&1 \
            || { tail -n 40 "$root/build/pluginval-seed-$seed.txt"; exit 1; }
        tail -n 1 "$root/build/pluginval-seed-$seed.txt"
    done
else
    echo "No checkers at $root/../shared/tools (they live beside the project, not in it): skipping these checks."
fi

section "All tests passed"
