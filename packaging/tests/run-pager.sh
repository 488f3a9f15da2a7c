#!/bin/sh
# The unpacked pager starts, with no sound output at all, and shows its window
# on a private X server, saying it cannot listen; a recording named on its
# command line is read meanwhile. run-pager.sh ROOT
set -eu
. "$(dirname "$0")/window-on-xvfb.sh"
root=$1
kStayUpSeconds=3

work=$(mktemp -d)
x_pid=
app_pid=
trap 'kill $app_pid $x_pid 2>/dev/null || true; rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" PULSE_SERVER=unix:/nonexistent

"$root/usr/bin/chimora" --wav "$work/page.wav" -- "*2*2 11 12 13 ##"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/pipirun-pager" --version | grep -qx 'pipirun-pager [0-9.]*' || {
    echo "pipirun-pager --version does not name the program and its version" >&2
    exit 1
}

status=0
QT_QPA_PLATFORM=offscreen timeout "$kStayUpSeconds" "$root/usr/bin/pipirun-pager" "$work/page.wav" \
    2>"$work/offscreen.log" || status=$?
if [ "$status" -ne 124 ]; then
    echo "offscreen: ended with status $status before $kStayUpSeconds s" >&2
    cat "$work/offscreen.log" >&2
    exit 1
fi

show_window_on_xvfb 800x720x24 '^Pipirun ポケベル +Ver ' 'Pipirun ポケベル Ver ...' "$root/usr/bin/pipirun-pager" "$work/page.wav"
