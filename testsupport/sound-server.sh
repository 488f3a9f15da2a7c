#!/bin/sh
# A private sound server for the sound tests, in the runtime folder
# $XDG_RUNTIME_DIR: one null sink "cap", which plays in real time, reached at
# unix:$XDG_RUNTIME_DIR/pulse/native. Its monitor is the default source, so
# capturing records what is played. $PIPIRUN_SOUND_STACK names the server:
#   pulseaudio       PulseAudio (the default)
#   pipewire-pulse   PipeWire with WirePlumber and pipewire-pulse
#   pipewire-alsa    the same; ALSA reaches it through pipewire-alsa's plugin,
#                    unpacked into $PIPIRUN_PIPEWIRE_ALSA_ROOT (see unpack)
# With PIPIRUN_SOUND_COLD=1 it starts as a desktop's does: no recorder and no
# warm-up, so the first stream pays the server's start-up.
# Each program started has its pid in $XDG_RUNTIME_DIR/PROGRAM.pid.
#
#   sound-server.sh start        start it (stopping one left over in that folder)
#   sound-server.sh stop         stop it
#   sound-server.sh run CMD...   start it, run CMD against it, stop it
#   sound-server.sh unpack       unpack pipewire-alsa's plugin, unless done already
set -eu

stack=${PIPIRUN_SOUND_STACK:-pulseaudio}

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
    pids=""
    for program in parec pipewire-pulse wireplumber pipewire pulseaudio dbus-daemon; do
        pids="$pids $(our_pid "$dir/$program.pid" "$program")"
    done
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
        # A stopped process must run again to hear that it is asked to end.
        kill -CONT "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
}

# Runs $1 in the background with its output in $dir/$1.log and its pid in $dir/$1.pid.
launch() {
    "$@" </dev/null >"$dir/$1.log" 2>&1 &
    echo $! >"$dir/$1.pid"
}

wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 50 ]; then
            echo "sound-server.sh: no answer from $stack ($*); see the logs in $dir" >&2
            exit 1
        fi
        sleep 0.1
    done
}

start_pulseaudio() {
    # Audio goes over the socket, not shared memory: PulseAudio 16 aborts now and
    # then (memblock.c "imported_size >= b->length") when clients that shared
    # memory with it come and go as fast as the tests make them.
    pulseaudio -n --daemonize=yes --use-pid-file=yes \
        --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
        --log-target="file:$dir/pulseaudio.log" \
        -L "module-native-protocol-unix auth-anonymous=1" \
        -L "module-null-sink sink_name=cap rate=22050 channels=1 format=s16le"
    wait_for pactl info
    cp "$dir/pulse/pid" "$dir/pulseaudio.pid"
}

start_pipewire() {
    # WirePlumber needs a session bus; this one is the server's alone.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
    launch dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile
    wait_for test -S "$dir/bus"
    # The null sink lives in PipeWire itself, so that it plays whichever
    # client is stopped, and the graph runs at the clips' rate, so that what is
    # recorded is what was played, sample for sample. A quantum of at least
    # 46 ms keeps a busy machine (the sanitizer builds, four servers at once)
    # from splitting tones with the graph's xruns, which the 20 ms the
    # recorders ask for does not.
    mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
    cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/pipirun.conf" <<'EOF'
context.properties = {
    default.clock.rate = 22050
    default.clock.allowed-rates = [ 22050 ]
    default.clock.min-quantum = 1024
}
context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = cap
            node.description = "Sound test sink"
            media.class = Audio/Sink
            audio.position = [ MONO ]
            audio.rate = 22050
            monitor.channel-volumes = true
            object.linger = true
        }
    }
]
EOF
    launch pipewire
    wait_for test -S "$dir/pipewire-0"
    launch wireplumber
    # A desktop's session manager restores the defaults before its clients
    # come back; so here, before the PulseAudio socket is there, so that a
    # client that reconnects during a restart finds them.
    wait_for pw-metadata -n default 0 default.configured.audio.sink '{ "name": "cap" }'
    wait_for pw-metadata -n default 0 default.configured.audio.source '{ "name": "cap.monitor" }'
    launch pipewire-pulse
    wait_for pactl info
}

start() {
    dir=${XDG_RUNTIME_DIR:?set XDG_RUNTIME_DIR to the runtime folder of the server}
    export PULSE_SERVER="unix:$dir/pulse/native"
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    # HOME and the configuration too, so that the server keeps its cookie,
    # state and settings out of the user's own.
    export HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
    case $stack in
    pulseaudio) start_pulseaudio ;;
    pipewire-pulse | pipewire-alsa) start_pipewire ;;
    *)
        echo "sound-server.sh: unknown PIPIRUN_SOUND_STACK '$stack'" >&2
        exit 2
        ;;
    esac
    wait_for pactl set-default-sink cap
    wait_for pactl set-default-source cap.monitor
    [ "${PIPIRUN_SOUND_COLD:-0}" = 1 ] && return 0
    # With nobody recording, a null sink runs with up to 2 s of latency; a
    # sound card does not. A recorder that keeps it low stays for the server's life.
    parec -d cap.monitor --latency-msec=20 --format=s16le --rate=22050 --channels=1 \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/parec.pid"
    # The first stream after start-up pays about 1.5 s; pay it here.
    head -c 4410 /dev/zero | pacat --raw --format=s16le --rate=22050 --channels=1
}

# pipewire-alsa cannot be installed beside pulseaudio, so its ALSA plugin, of
# the installed PipeWire's version, comes from Debian's archive.
unpack() {
    root=${PIPIRUN_PIPEWIRE_ALSA_ROOT:?set PIPIRUN_PIPEWIRE_ALSA_ROOT to the plugin folder}
    plugin_found() { ls "$root"/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so >/dev/null 2>&1; }
    plugin_found && return 0
    version=$(dpkg-query -W -f='${Version}' libpipewire-0.3-0)
    download=$(mktemp -d)
    trap 'rm -rf "$download"' EXIT
    if ! (cd "$download" && apt-get download "pipewire-alsa=$version") >"$download/log" 2>&1; then
        echo "sound-server.sh: cannot download pipewire-alsa $version:" >&2
        cat "$download/log" >&2
        exit 1
    fi
    mkdir -p "$root"
    dpkg-deb -x "$download"/pipewire-alsa_*.deb "$root"
    plugin_found || { echo "sound-server.sh: no ALSA plugin in pipewire-alsa $version" >&2; exit 1; }
}

case ${1:-} in
start) start ;;
stop)
    dir=${XDG_RUNTIME_DIR:?set XDG_RUNTIME_DIR to the runtime folder of the server}
    stop
    ;;
run)
    shift
    start
    trap stop EXIT
    "$@"
    ;;
unpack) unpack ;;
*)
    echo "usage: sound-server.sh start | stop | run COMMAND... | unpack" >&2
    exit 2
    ;;
esac
