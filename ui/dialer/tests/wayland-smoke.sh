#!/bin/sh
# The program and its windows on Wayland, inside a headless weston of its own:
# wayland-smoke.sh PIPIRUN TST_WAYLAND
# Wayland's own protocol log (WAYLAND_DEBUG) shows the captions and the app id
# the compositor is given.
set -eu
pipirun=$1
tst_wayland=$2

XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
weston_pid= app_pid=
trap 'kill $app_pid $weston_pid 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT

weston --backend=headless-backend.so --shell=desktop-shell.so --no-config \
    --socket=wayland-test --idle-time=0 --width=800 --height=600 \
    >"$XDG_RUNTIME_DIR/weston.log" 2>&1 &
weston_pid=$!
tries=0
while [ ! -S "$XDG_RUNTIME_DIR/wayland-test" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$weston_pid" 2>/dev/null; then
        echo "weston did not start:" >&2
        cat "$XDG_RUNTIME_DIR/weston.log" >&2
        exit 1
    fi
    sleep 0.1
done
export WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
unset DISPLAY

failed=0
# expect LOG TEXT: the protocol log holds TEXT.
expect() {
    if grep -qF -- "$2" "$1"; then
        echo "ok: $2"
    else
        echo "missing from the protocol log: $2" >&2
        failed=1
    fi
}

WAYLAND_DEBUG=1 "$pipirun" 2>"$XDG_RUNTIME_DIR/pipirun.log" &
app_pid=$!
tries=0
until grep -q 'set_app_id' "$XDG_RUNTIME_DIR/pipirun.log"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$app_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=
expect "$XDG_RUNTIME_DIR/pipirun.log" 'set_title("Pipirun                      Ver 1.0.10")'
expect "$XDG_RUNTIME_DIR/pipirun.log" 'set_app_id("pipirun")'

# A headless weston has a seat without a keyboard, on which Qt's Wayland
# input method fails at a key press; the test's keys come from QTest anyway.
if ! QT_IM_MODULE=none WAYLAND_DEBUG=1 "$tst_wayland" 2>"$XDG_RUNTIME_DIR/windows.log"; then
    grep -v '^\[' "$XDG_RUNTIME_DIR/windows.log" >&2 || true
    failed=1
fi
expect "$XDG_RUNTIME_DIR/windows.log" 'set_title("Pipirunのﾊﾞｰｼﾞｮﾝ情報")'
expect "$XDG_RUNTIME_DIR/windows.log" 'set_title("エラー")'
exit $failed
