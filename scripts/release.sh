#!/usr/bin/env bash
# Builds the release artefacts of the version in CMakeLists.txt into dist/:
#   vendrel_<version>_amd64.deb                 Debian package (VST3, LV2, app, presets)
#   vendrel-<version>-linux-x86_64.tar.gz       the same for a user's home, with install.sh
#   vendrel-<version>-windows-x64-setup.exe     Windows installer (NSIS)
#   vendrel-<version>-windows-x64.zip           the installer's files, plain
#   CHANGELOG.md, SHA256SUMS
# Usage: release.sh [--linux-only] [--no-lintian]
#   --linux-only  skip the Windows build, installer and zip
#   --no-lintian  do not run lintian on the package
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

linux_only=0
lintian=1
for argument in "$@"; do
    case "$argument" in
        --linux-only) linux_only=1 ;;
        --no-lintian) lintian=0 ;;
        *) echo "usage: release.sh [--linux-only] [--no-lintian]" >&2; exit 2 ;;
    esac
done

if [ $linux_only = 1 ]; then
    ./scripts/setup.sh build release
else
    ./scripts/setup.sh build release windows
fi

version="$(sed -n 's/^project(Vendrel VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

section() { printf '\n==== %s ====\n' "$*"; }

section "Linux build"
# The build folder is shared with the main and test commands: keep the
# options it was configured with, and configure a new one without tests.
if [ -f build/CMakeCache.txt ]; then
    cmake -S . -B build >/dev/null
else
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build --target Vendrel_VST3 Vendrel_LV2 Vendrel_Standalone -j"$(nproc)"
artefacts="build/plugin/Vendrel_artefacts/Release"

dist="$root/dist"
stage="$dist/stage"
rm -rf "$dist"
mkdir -p "$stage"

# A copy of a shared object or program without its debugging symbols.
install_binary() {
    install -D -m "$3" "$1" "$2"
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2"
}

# A bundle with its binary stripped; everything else as built.
install_bundle() {
    local from="$1" to="$2"
    mkdir -p "$(dirname "$to")"
    cp -r "$from" "$to"
    find "$to" -type f -name '*.so' -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
    find "$to" -type d -exec chmod 0755 {} +
    find "$to" -type f -exec chmod 0644 {} +
}

section "Debian package"
deb_root="$stage/deb"
install_bundle "$artefacts/VST3/Vendrel.vst3" "$deb_root/usr/lib/vst3/Vendrel.vst3"
install_bundle "$artefacts/LV2/Vendrel.lv2" "$deb_root/usr/lib/lv2/Vendrel.lv2"
install_binary "$artefacts/Standalone/Vendrel" "$deb_root/usr/bin/vendrel" 0755
install -D -m 0644 resources/packaging/linux/vendrel.desktop "$deb_root/usr/share/applications/vendrel.desktop"
install -D -m 0644 resources/icons/logo.svg "$deb_root/usr/share/icons/hicolor/scalable/apps/vendrel.svg"
install -d -m 0755 "$deb_root/usr/share/man/man1"
gzip -9n < resources/packaging/linux/vendrel.1 > "$deb_root/usr/share/man/man1/vendrel.1.gz"
chmod 0644 "$deb_root/usr/share/man/man1/vendrel.1.gz"
# The factory presets where the plug-in reads them on Linux.
mkdir -p "$deb_root/usr/share/vendrel/presets"
cp -r resources/presets/. "$deb_root/usr/share/vendrel/presets/"
find "$deb_root/usr/share/vendrel" -type d -exec chmod 0755 {} +
find "$deb_root/usr/share/vendrel" -type f -exec chmod 0644 {} +

doc="$deb_root/usr/share/doc/vendrel"
install -D -m 0644 resources/packaging/linux/copyright.in "$doc/copyright"
install -m 0644 resources/fonts/OFL-Montserrat.txt "$doc/"
# A native package's changelog, in Debian's format.
{
    echo "vendrel ($version) stable; urgency=medium"
    echo
    echo "  * Release $version; see CHANGELOG.md in the source for what it brings."
    echo
    echo " -- Brennick <support@brennick.audio>  $(date -R -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)")"
} | gzip -9n > "$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# Depends: the shared libraries the binaries link, as dpkg-shlibdeps maps them to packages.
shlibs_dir="$stage/shlibs"
mkdir -p "$shlibs_dir/debian"
printf 'Source: vendrel\n\nPackage: vendrel\nArchitecture: amd64\n' > "$shlibs_dir/debian/control"
depends="$(cd "$shlibs_dir" && dpkg-shlibdeps -O \
    -e"$deb_root/usr/bin/vendrel" \
    -e"$deb_root/usr/lib/vst3/Vendrel.vst3/Contents/x86_64-linux/Vendrel.so" \
    -e"$deb_root/usr/lib/lv2/Vendrel.lv2/libVendrel.so" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "release.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size="$(du -sk --exclude=DEBIAN "$deb_root" | cut -f1)"
mkdir -p "$deb_root/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" \
    resources/packaging/linux/control.in > "$deb_root/DEBIAN/control"
(cd "$deb_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$deb_root/DEBIAN/md5sums"
chmod 0644 "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"

deb="$dist/vendrel_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null
echo "$deb"

if [ $lintian = 1 ]; then
    # Errors fail the release; warnings and notes are shown.
    lintian --fail-on error --no-tag-display-limit "$deb"
fi

section "Linux archive"
name="vendrel-$version-linux-x86_64"
tree="$stage/$name"
install_bundle "$artefacts/VST3/Vendrel.vst3" "$tree/Vendrel.vst3"
install_bundle "$artefacts/LV2/Vendrel.lv2" "$tree/Vendrel.lv2"
install_binary "$artefacts/Standalone/Vendrel" "$tree/Vendrel" 0755
mkdir -p "$tree/Presets"
cp -r resources/presets/. "$tree/Presets/"
install -m 0755 resources/packaging/linux/install.sh "$tree/install.sh"
# The README's user part: everything before the developers' sections.
sed -n '1,/^<!-- end of the user part -->/p' README.md | sed '$d' > "$tree/README.md"
cp CHANGELOG.md "$tree/"
mkdir -p "$tree/licences"
cp resources/fonts/OFL-Montserrat.txt "$tree/licences/"
cp /usr/share/common-licenses/GPL-3 "$tree/licences/GPL-3.txt"
tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$dist/$name.tar.gz" "$name"
echo "$dist/$name.tar.gz"

if [ $linux_only = 0 ]; then
    section "Windows build"
    ./scripts/build-windows.sh build-win
    win_bundle="build-win/plugin/Vendrel_artefacts/Release/VST3/Vendrel.vst3"

    section "Windows installer and zip"
    win="$stage/windows"
    mkdir -p "$win/licences"
    cp -r "$win_bundle" "$win/Vendrel.vst3"
    mkdir -p "$win/Presets"
    cp -r resources/presets/. "$win/Presets/"
    cp resources/fonts/OFL-Montserrat.txt "$win/licences/"
    cp /usr/share/common-licenses/GPL-3 "$win/licences/GPL-3.txt"
    # Windows readers expect CRLF line ends in plain text files.
    sed 's/$/\r/' CHANGELOG.md > "$win/CHANGELOG.txt"
    makensis -V2 -NOCD -DVERSION="$version" -DSOURCE="$win" \
        -DOUTFILE="$dist/vendrel-$version-windows-x64-setup.exe" \
        resources/packaging/windows/vendrel.nsi
    echo "$dist/vendrel-$version-windows-x64-setup.exe"
    zip_name="vendrel-$version-windows-x64"
    (cd "$stage" && rm -rf "$zip_name" && cp -r windows "$zip_name" && rm -f "$dist/$zip_name.zip" && zip -qrX "$dist/$zip_name.zip" "$zip_name")
    echo "$dist/$zip_name.zip"
fi

section "Checksums"
cp CHANGELOG.md "$dist/"
rm -rf "$stage"
(cd "$dist" && sha256sum -- *.deb *.tar.gz $(ls *.exe *.zip 2>/dev/null) CHANGELOG.md > SHA256SUMS)
cat "$dist/SHA256SUMS"
