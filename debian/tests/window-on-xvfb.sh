# Sourced by the package's window tests: show_window_on_xvfb SCREEN TITLE LABEL PROGRAM [ARGS...]
# starts a private X server of size SCREEN, runs PROGRAM on it and waits for
# its window whose name matches TITLE (an xdotool pattern). Needs $work and the
# caller's trap to kill $app_pid and $x_pid.
kWindowTimeoutSeconds=20

show_window_on_xvfb() {
    screen=$1 title=$2 label=$3
    shift 3
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>/dev/null &
    x_pid=$!
    while [ ! -s "$work/display" ]; do
        kill -0 "$x_pid" || exit 1
        sleep 0.1
    done
    export DISPLAY=":$(cat "$work/display")"
    QT_QPA_PLATFORM=xcb "$@" 2>"$work/xcb.log" &
    app_pid=$!
    if ! timeout "$kWindowTimeoutSeconds" xdotool search --sync --onlyvisible --name "$title" >/dev/null; then
        echo "no window '$label' within $kWindowTimeoutSeconds s" >&2
        cat "$work/xcb.log" >&2
        exit 1
    fi
    kill -0 "$app_pid"
}
