#!/usr/bin/env bash
# Starts the standalone Vendrel app on a private virtual X display, waits for
# its window and saves a picture of it (default docs/standalone.png).
#
#     scripts/standalone-screenshot.sh [APP] [OUT.png]
#
# The app gets a private HOME, so it neither reads nor changes the user's
# settings; with no sound card it opens ALSA's null device or none at all.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$(realpath "${1:-$root/build/plugin/Vendrel_artefacts/Release/Standalone/Vendrel}")"
out="$(realpath -m "${2:-$root/docs/standalone.png}")"

for tool in import xwininfo; do
    command -v "$tool" > /dev/null || { echo "standalone-screenshot: $tool is not installed" >&2; exit 2; }
done
[ -x "$app" ] || { echo "standalone-screenshot: no app at $app (build the Vendrel_Standalone target)" >&2; exit 2; }

if [ -z "${VENDREL_SCREENSHOT_INNER:-}" ]; then
    VENDREL_SCREENSHOT_INNER=1 exec "$root/tools/host/with-xvfb.sh" "$0" "$app" "$out"
fi

home="$(mktemp -d)"
HOME="$home" XDG_CONFIG_HOME="$home/.config" VENDREL_UPDATE_ENDPOINT=off "$app" > "$home/app.log" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" 2> /dev/null; wait "$app_pid" 2> /dev/null || true; rm -rf "$home"' EXIT

# The window is mapped with the app's name as its title; give it a moment to
# paint after it appears.
window=""
for _ in $(seq 200); do
    window="$(xwininfo -root -tree 2> /dev/null | awk '/"Vendrel"/ && / [0-9]+x[0-9]+\+/ { print $1; exit }')"
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2> /dev/null || { cat "$home/app.log" >&2; echo "standalone-screenshot: the app exited" >&2; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "standalone-screenshot: no Vendrel window appeared" >&2; exit 1; }
sleep 2

mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "standalone-screenshot: $out ($(xwininfo -id "$window" | awk '/Width|Height/ { printf "%s ", $2 }'))"
