#!/bin/sh
# Runs a command with a private Xvfb display, e.g. `vendrel-host render --editor`
# or the end-to-end tests on a machine without an X server.
#
# With no window manager running, atoms such as WM_STATE and _NET_WM_STATE were
# never created, and JUCE's X11 code (which looks them up without creating
# them) then dies with "X Error: BadAtom". They are created here first.
set -u

if [ $# -eq 0 ]; then
    echo "usage: with-xvfb.sh COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

for tool in Xvfb xprop; do
    command -v "$tool" > /dev/null || { echo "with-xvfb.sh: $tool is not installed" >&2; exit 2; }
done

display_file=$(mktemp)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3> "$display_file" 2> /dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2> /dev/null; wait "$xvfb_pid" 2> /dev/null; rm -f "$display_file"' EXIT INT TERM

for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.05
done

if [ ! -s "$display_file" ]; then
    echo "with-xvfb.sh: Xvfb did not start" >&2
    exit 2
fi

DISPLAY=":$(cat "$display_file")"
export DISPLAY

for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE \
            _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO \
            _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_WM_ALLOWED_ACTIONS \
            _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE \
            _NET_FRAME_EXTENTS _NET_WORKAREA _MOTIF_WM_HINTS; do
    xprop -root -f _WITH_XVFB_ATOM 32a -set _WITH_XVFB_ATOM "$atom"
done
xprop -root -remove _WITH_XVFB_ATOM

"$@"
