#!/usr/bin/env bash
# Checks the release artefacts in dist/ (scripts/release.sh) as a user would
# install them:
#   - the Debian package: its file list and Depends (tests/release/check-deb.sh),
#     lintian without errors, unpacked into a scratch root where vendrel-host
#     loads the VST3 and lilv's lv2info describes the LV2;
#   - the Linux archive: install.sh into a private HOME, the plug-in loads from
#     there and sees the presets, then install.sh --uninstall leaves nothing
#     but the user's own presets;
#   - the Windows installer, when dist/ has one (release.sh without
#     --linux-only): under Wine, installed and removed silently
#     (scripts/release-wine-checks.py).
# Usage: test-release.sh [--build]   (--build runs release.sh first)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ "${1:-}" = "--build" ]; then
    ./scripts/release.sh
fi

section() { printf '\n==== %s ====\n' "$*"; }

version="$(sed -n 's/^project(Vendrel VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
deb="dist/vendrel_${version}_amd64.deb"
archive="dist/vendrel-${version}-linux-x86_64.tar.gz"
artefacts="build/plugin/Vendrel_artefacts/Release"
host="build/tools/host/vendrel-host"
for file in "$deb" "$archive"; do
    [ -f "$file" ] || { echo "test-release.sh: $file is missing (run scripts/release.sh first)" >&2; exit 1; }
done
if [ ! -x "$host" ]; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    cmake --build build --target vendrel-host -j"$(nproc)"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
presets_found=$(find resources/presets -name '*.preset' | wc -l)

section "The package's contents"
tests/release/check-deb.sh "$deb" "$artefacts"

section "lintian"
lintian --fail-on error --no-tag-display-limit "$deb"
echo "lintian: no errors"

section "The package unpacked into a scratch root"
dpkg-deb -x "$deb" "$work/root"
info="$(env -u DISPLAY "$host" info "$work/root/usr/lib/vst3/Vendrel.vst3")"
echo "$info" | grep -q "Vendrel" || { echo "vendrel-host did not load the packaged VST3" >&2; exit 1; }
echo "$info" | grep -q "$version" || { echo "the packaged VST3 does not report version $version" >&2; exit 1; }
echo "VST3: loads, version $version"
lv2="$(LV2_PATH="$work/root/usr/lib/lv2" lv2info https://brennick.audio/plugins/vendrel)"
echo "$lv2" | grep -q "Vendrel" || { echo "lilv did not find the packaged LV2" >&2; exit 1; }
echo "$lv2" | grep -q "$work/root/usr/lib/lv2/Vendrel.lv2" || { echo "lilv found another LV2 bundle than the packaged one" >&2; exit 1; }
echo "LV2: lilv describes it from the package"
packaged=$(find "$work/root/usr/share/vendrel/presets" -name '*.preset' | wc -l)
[ "$packaged" -eq "$presets_found" ] || { echo "the package holds $packaged presets, not $presets_found" >&2; exit 1; }
listed="$(VENDREL_FACTORY_PRESETS="$work/root/usr/share/vendrel/presets" XDG_CONFIG_HOME="$work/config" env -u DISPLAY "$host" presets --list)"
[ "$(echo "$listed" | grep -c '^factory:')" -eq "$presets_found" ] || { echo "vendrel-host lists other factory presets:"; echo "$listed"; exit 1; } >&2
echo "Presets: the $presets_found factory presets are listed from the packaged folder"

section "The archive's install.sh into a private home, then --uninstall"
home="$work/home"
mkdir -p "$home"
tar -C "$work" -xzf "$archive"
tree="$work/vendrel-${version}-linux-x86_64"
for part in Vendrel.vst3 Vendrel.lv2 Vendrel Presets install.sh README.md CHANGELOG.md licences; do
    [ -e "$tree/$part" ] || { echo "the archive lacks $part" >&2; exit 1; }
done
# JUCE asks gsettings for the desktop theme when the plug-in loads, and GLib
# then makes ~/.cache/dconf; that cache is the desktop's, kept out of the home
# whose contents are checked.
user_env=(env -u DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" XDG_CACHE_HOME="$work/cache"
          VENDREL_FACTORY_PRESETS="$work/no-factory")
"${user_env[@]}" "$tree/install.sh"
for installed in .vst3/Vendrel.vst3 .lv2/Vendrel.lv2 .local/bin/vendrel; do
    [ -e "$home/$installed" ] || { echo "install.sh did not install ~/$installed" >&2; exit 1; }
done
"${user_env[@]}" "$host" info "$home/.vst3/Vendrel.vst3" | grep -q Vendrel || { echo "the installed VST3 does not load" >&2; exit 1; }
user_presets="$("${user_env[@]}" "$host" presets --list | grep -c '^user:' || true)"
[ "$user_presets" -eq "$presets_found" ] || { echo "$user_presets presets in the user's folder, not $presets_found" >&2; exit 1; }
echo "Installed: the VST3 loads from ~/.vst3 and the $presets_found presets are in the user's folder"

# A preset of the user's own survives the removal; nothing else does.
"${user_env[@]}" "$host" presets "$home/.vst3/Vendrel.vst3" --save "My Own" > /dev/null
"${user_env[@]}" "$tree/install.sh" --uninstall
left="$(cd "$home" && find . -mindepth 1 | sort)"
expected_left="$(printf '%s\n' ./.config ./.config/Brennick ./.config/Brennick/Vendrel ./.config/Brennick/Vendrel/Presets \
    "./.config/Brennick/Vendrel/Presets/My Own.preset")"
if [ "$left" != "$expected_left" ]; then
    echo "after --uninstall the home holds:" >&2
    echo "$left" >&2
    exit 1
fi
rm "$home/.config/Brennick/Vendrel/Presets/My Own.preset"
"${user_env[@]}" "$tree/install.sh" --uninstall > /dev/null
[ -z "$(cd "$home" && find . -mindepth 1)" ] || { echo "a second --uninstall left: $(cd "$home" && find . -mindepth 1)" >&2; exit 1; }
echo "Uninstalled: only the user's own preset stayed; without it the home is empty"

installer="dist/vendrel-${version}-windows-x64-setup.exe"
if [ -f "$installer" ]; then
    section "The Windows installer under Wine"
    # A fresh prefix: an earlier run must not leave anything installed.
    rm -rf build-win/release-checks
    tools/host/with-xvfb.sh /usr/bin/python3 scripts/release-wine-checks.py --installer "$installer" --version "$version" \
        --presets "$presets_found" --linux-host "$host" --linux-bundle "$artefacts/VST3/Vendrel.vst3" \
        --windows-host build-win/tools/host/vendrel-host.exe --work build-win/release-checks
else
    echo
    echo "No Windows installer in dist/ (release.sh --linux-only): the Windows checks were skipped."
fi

section "Release checks passed"
