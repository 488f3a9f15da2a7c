#!/bin/sh
# The unpacked program starts without a library path and shows its main
# window: on Qt's offscreen platform it stays up, and on a private X server
# its window is mapped. run-pipirun.sh ROOT
set -eu
. "$(dirname "$0")/window-on-xvfb.sh"
root=$1
kStayUpSeconds=3

work=$(mktemp -d)
x_pid=
app_pid=
trap 'kill $app_pid $x_pid 2>/dev/null || true; rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work"

status=0
QT_QPA_PLATFORM=offscreen timeout "$kStayUpSeconds" "$root/usr/bin/pipirun" 2>"$work/offscreen.log" || status=$?
if [ "$status" -ne 124 ] || [ -s "$work/offscreen.log" ]; then
    echo "offscreen: ended with status $status before $kStayUpSeconds s" >&2
    cat "$work/offscreen.log" >&2
    exit 1
fi

show_window_on_xvfb 640x480x24 '^Pipirun +Ver ' 'Pipirun Ver ...' "$root/usr/bin/pipirun"
