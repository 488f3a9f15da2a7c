#!/bin/sh
# A private PulseAudio server for the sound tests: one null sink "cap" at
# 22,050 Hz mono, which plays in real time, and its socket in the runtime
# folder $XDG_RUNTIME_DIR (unix:$XDG_RUNTIME_DIR/pulse/native). Its monitor is
# the default source, so capturing records what is played.
#
#   sound-server.sh start        start it (stopping one left over in that folder)
#   sound-server.sh stop         stop it
#   sound-server.sh run CMD...   start it, run CMD against it, stop it
set -eu

dir=${XDG_RUNTIME_DIR:?set XDG_RUNTIME_DIR to the runtime folder of the server}
export PULSE_SERVER="unix:$dir/pulse/native"

# The pid in file $1 if that process is still the program $2 that we started.
our_pid() {
    [ -f "$1" ] || return 0
    pid=$(cat "$1")
    rm -f "$1"
    if [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = "$2" ]; then
        echo "$pid"
    fi
}

stop() {
    pids="$(our_pid "$dir/keeper.pid" parec) $(our_pid "$dir/pulse/pid" pulseaudio)"
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
    done
}

start() {
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    # HOME too, so that the server keeps its cookie and state out of the user's own.
    # Audio goes over the socket, not shared memory: PulseAudio 16 aborts now and
    # then (memblock.c "imported_size >= b->length") when clients that shared
    # memory with it come and go as fast as the tests make them.
    env -u XDG_CONFIG_HOME HOME="$dir" pulseaudio -n --daemonize=yes --use-pid-file=yes \
        --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
        --log-target="file:$dir/pulseaudio.log" \
        -L "module-native-protocol-unix auth-anonymous=1" \
        -L "module-null-sink sink_name=cap rate=22050 channels=1 format=s16le"
    tries=0
    until pactl info >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 50 ]; then
            echo "sound-server.sh: the server does not answer; see $dir/pulseaudio.log" >&2
            exit 1
        fi
        sleep 0.1
    done
    pactl set-default-sink cap
    # What a test captures from ALSA's "default" is what the tests play.
    pactl set-default-source cap.monitor
    # With nobody recording, the null sink runs with up to 2 s of latency; a
    # sound card does not. A recorder that keeps it low stays for the server's life.
    parec -d cap.monitor --latency-msec=20 --format=s16le --rate=22050 --channels=1 \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/keeper.pid"
    # The first stream after start-up pays about 1.5 s; pay it here.
    head -c 4410 /dev/zero | pacat --raw --format=s16le --rate=22050 --channels=1
}

case ${1:-} in
start) start ;;
stop) stop ;;
run)
    shift
    start
    trap stop EXIT
    "$@"
    ;;
*)
    echo "usage: sound-server.sh start | stop | run COMMAND..." >&2
    exit 2
    ;;
esac
