#!/bin/sh
# Runs a command on a private Xvfb display (tools/host/with-xvfb.sh) with
# Debian's openbox managing the windows, as on a desktop: focus, stacking and
# frames behave as they do for a musician.
set -u
here=$(cd "$(dirname "$0")" && pwd)

command -v openbox > /dev/null || { echo "with-window-manager.sh: openbox is not installed" >&2; exit 2; }

exec "$here/../../../tools/host/with-xvfb.sh" sh -c '
    openbox --sm-disable > /dev/null 2>&1 &
    wm=$!
    trap "kill $wm 2> /dev/null; wait $wm 2> /dev/null" EXIT INT TERM
    # openbox owns the screen once it has set its supporting-WM property.
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
        sleep 0.05
    done
    "$@"
' with-window-manager "$@"
