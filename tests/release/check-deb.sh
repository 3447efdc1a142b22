#!/usr/bin/env bash
# Checks a built vendrel_<version>_amd64.deb against what it must hold:
#   check-deb.sh DEB ARTEFACTS_DIR
# ARTEFACTS_DIR is the build's Vendrel_artefacts/Release folder. The package's
# files must be exactly: the VST3 bundle in /usr/lib/vst3, the LV2 bundle in
# /usr/lib/lv2 (file for file as built), the app as /usr/bin/vendrel with its
# desktop entry, icon and manual page, every factory preset of resources/presets in
# /usr/share/vendrel/presets, and the copyright, changelog and font licences
# in /usr/share/doc/vendrel; every folder holds one of those; everything is
# root's; Depends names the package of every shared library the binaries need.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
deb="${1:?usage: check-deb.sh DEB ARTEFACTS_DIR}"
artefacts="${2:?usage: check-deb.sh DEB ARTEFACTS_DIR}"

failures=0
fail() { echo "check-deb: $*" >&2; failures=$((failures + 1)); }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- the file list ------------------------------------------------------------
{
    (cd "$artefacts/VST3" && find Vendrel.vst3 -type f) | sed 's|^|usr/lib/vst3/|'
    (cd "$artefacts/LV2" && find Vendrel.lv2 -type f) | sed 's|^|usr/lib/lv2/|'
    (cd "$root/resources/presets" && find . -type f) | sed 's|^\./|usr/share/vendrel/presets/|'
    printf '%s\n' usr/bin/vendrel \
        usr/share/applications/vendrel.desktop \
        usr/share/icons/hicolor/scalable/apps/vendrel.svg \
        usr/share/man/man1/vendrel.1.gz \
        usr/share/doc/vendrel/copyright \
        usr/share/doc/vendrel/changelog.gz \
        usr/share/doc/vendrel/OFL-Montserrat.txt
} | LC_ALL=C sort > "$work/expected"

# dpkg-deb's listing: "perms owner/group size date time ./path"; folders end in /.
dpkg-deb --fsys-tarfile "$deb" | tar -tvf - --quoting-style=literal > "$work/listing"
awk '{ path = substr ($0, index ($0, "./") + 2); if (substr ($1, 1, 1) == "-") print path }' "$work/listing" \
    | LC_ALL=C sort > "$work/files"
awk '{ path = substr ($0, index ($0, "./") + 2); if (substr ($1, 1, 1) == "d" && path != "") print path }' "$work/listing" \
    | sed 's|/$||' | LC_ALL=C sort > "$work/folders"

if ! diff -u "$work/expected" "$work/files" > "$work/diff"; then
    fail "the package's files differ from the expected list (- expected, + in the package):"
    grep '^[-+][^-+]' "$work/diff" | head -n 40 >&2
fi

# Every folder is a parent of an expected file: no stray empty folders.
while IFS= read -r folder; do
    grep -q "^$(printf '%s' "$folder" | sed 's/[][\.*^$]/\\&/g')/" "$work/expected" \
        || fail "folder /$folder holds none of the expected files"
done < "$work/folders"

# Nothing links, devices or other types: plain files and folders only.
awk '{ t = substr ($1, 1, 1); if (t != "-" && t != "d") print }' "$work/listing" > "$work/others"
[ ! -s "$work/others" ] || fail "entries that are neither files nor folders: $(head -n 3 "$work/others")"

awk '$2 != "root/root" { print }' "$work/listing" > "$work/owners"
[ ! -s "$work/owners" ] || fail "entries not owned by root/root: $(head -n 3 "$work/owners")"

grep -q '^-rwxr-xr-x .* \./usr/bin/vendrel$' "$work/listing" || fail "/usr/bin/vendrel is not an executable 0755 file"

# --- the control data -----------------------------------------------------------
version="$(sed -n 's/^project(Vendrel VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vendrel ] || fail "Package is \"$(field Package)\", not vendrel"
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is \"$(field Architecture)\", not amd64"
[ "$(basename "$deb")" = "vendrel_${version}_amd64.deb" ] || fail "the file is named $(basename "$deb")"

# Each shared library a binary needs comes from a package that Depends names.
depends="$(field Depends)"
mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
for binary in "$work/root/usr/bin/vendrel" "$work/root/usr/lib/vst3/Vendrel.vst3/Contents/x86_64-linux/Vendrel.so" \
              "$work"/root/usr/lib/lv2/Vendrel.lv2/*.so; do
    for soname in $(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }'); do
        path="$(ldconfig -p | awk -v name="$soname" '$1 == name && /x86-64/ && found == "" { found = $NF } END { print found }')"
        [ -n "$path" ] || { fail "$soname (needed by ${binary#"$work/root"}) is not on this machine"; continue; }
        package="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed -n "1s/:.*//p" || true)"
        [ -n "$package" ] || package="$(dpkg -S "$path" 2>/dev/null | sed -n "1s/:.*//p" || true)"
        [ -n "$package" ] || { fail "no package owns $path"; continue; }
        printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' | grep -x "$package" > /dev/null \
            || fail "Depends does not name $package (for $soname)"
    done
done

if [ $failures -ne 0 ]; then
    echo "check-deb: $failures problems in $deb" >&2
    exit 1
fi
echo "check-deb: $(wc -l < "$work/files") files as expected in $(basename "$deb"); Depends: $depends"
