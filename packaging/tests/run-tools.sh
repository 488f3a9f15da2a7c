#!/bin/sh
# The unpacked command-line tools work without a library path:
# run-tools.sh ROOT MULTIMON_NG
set -eu
root=$1
multimon=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

codes=$("$root/usr/bin/pipirun-encode" ｱｲｳ)
if [ "$codes" != "*2*2 11 12 13 ##" ]; then
    echo "pipirun-encode ｱｲｳ printed '$codes'" >&2
    exit 1
fi

"$root/usr/bin/chimora" --wav "$work/number.wav" 03-1234-5678
digits=$("$multimon" -q -a DTMF -t wav "$work/number.wav" 2>/dev/null | sed -n 's/^DTMF: //p' | tr -d '\n')
if [ "$digits" != 0312345678 ]; then
    echo "chimora --wav 03-1234-5678 holds the tones '$digits'" >&2
    exit 1
fi

heard=$("$root/usr/bin/pipirun-decode" --audio "$work/number.wav")
if [ "$heard" != 0312345678 ]; then
    echo "pipirun-decode --audio number.wav printed '$heard'" >&2
    exit 1
fi
