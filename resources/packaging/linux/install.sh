#!/bin/sh
# Installs Vendrel for the current user from this folder:
#   Vendrel.vst3 -> ~/.vst3/Vendrel.vst3
#   Vendrel.lv2  -> ~/.lv2/Vendrel.lv2
#   Vendrel      -> ~/.local/bin/vendrel (the standalone app)
#   Presets/     -> the user's presets folder ($XDG_CONFIG_HOME/Brennick/Vendrel/Presets),
#                   where the presets bar lists them under "User"
# ./install.sh --uninstall removes what an earlier run installed, and only that:
# presets the user saved stay, as does a preset the user changed since.
set -eu

here="$(cd "$(dirname "$0")" && pwd)"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
presets="$config/Brennick/Vendrel/Presets"
# What was installed, one path a line, with each preset's checksum.
manifest="$config/Brennick/Vendrel/installed-files.txt"

vst3="$HOME/.vst3/Vendrel.vst3"
lv2="$HOME/.lv2/Vendrel.lv2"
app="$HOME/.local/bin/vendrel"

uninstall() {
    rm -rf "$vst3" "$lv2" "$app"
    if [ -f "$manifest" ]; then
        while IFS= read -r line; do
            sum="${line%% *}"
            file="${line#* }"
            case "$file" in
                "$presets"/*) ;;
                *) continue ;;   # never anything outside the presets folder
            esac
            if [ -f "$file" ] && [ "$(sha256sum < "$file" | cut -d' ' -f1)" = "$sum" ]; then
                rm -f "$file"
            fi
        done < "$manifest"
        rm -f "$manifest"
    fi
    # Folders left empty by the removal go too; the user's own presets keep theirs.
    find "$presets" -mindepth 1 -type d -empty -delete 2>/dev/null || true
    for folder in "$presets" "$config/Brennick/Vendrel" "$config/Brennick" "$config" "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin" "$HOME/.local"; do
        rmdir "$folder" 2>/dev/null || true
    done
    echo "Vendrel removed."
}

install_all() {
    for part in Vendrel.vst3 Vendrel.lv2 Vendrel Presets; do
        [ -e "$here/$part" ] || { echo "install.sh: $here/$part is missing" >&2; exit 1; }
    done

    mkdir -p "$(dirname "$vst3")" "$(dirname "$lv2")" "$(dirname "$app")" "$presets"
    rm -rf "$vst3" "$lv2"
    cp -r "$here/Vendrel.vst3" "$vst3"
    cp -r "$here/Vendrel.lv2" "$lv2"
    cp "$here/Vendrel" "$app"
    chmod 0755 "$app"

    : > "$manifest.new"
    (cd "$here/Presets" && find . -type f -name '*.preset') | while IFS= read -r relative; do
        relative="${relative#./}"
        # The presets bar lists the user's presets from the folder itself,
        # without category folders: the factory categories are flattened.
        target="$presets/$(basename "$relative")"
        # A preset of the same name that the user changed is kept.
        if [ -e "$target" ] && ! cmp -s "$here/Presets/$relative" "$target"; then
            echo "Kept your own $target"
            continue
        fi
        cp "$here/Presets/$relative" "$target"
        echo "$(sha256sum < "$target" | cut -d' ' -f1) $target" >> "$manifest.new"
    done
    mv "$manifest.new" "$manifest"

    echo "Installed $vst3"
    echo "Installed $lv2"
    echo "Installed $app"
    echo "Installed the factory presets into $presets"
    case ":$PATH:" in
        *":$HOME/.local/bin:"*) ;;
        *) echo "Note: $HOME/.local/bin is not on your PATH; start the app as $app" ;;
    esac
}

case "${1:-}" in
    "") install_all ;;
    --uninstall) uninstall ;;
    *) echo "usage: install.sh [--uninstall]" >&2; exit 2 ;;
esac
