#!/bin/sh
# Runs a command and fails when it loads a library matching the extended regular expression
# $1, linked or opened later: the command-line tools convert from tables made at build time
# and write plain WAV files themselves, and loading ICU, libsndfile with its codecs or the
# shared C++ run time would be most of their start-up time.
# Usage: check-start-libraries.sh PATTERN PROGRAM [ARGUMENT...]
set -eu
pattern=$1
shift
log=$(mktemp)
trap 'rm -f "$log" "$log".*' EXIT
# The loader writes its log to $log.PID.
LD_DEBUG=files LD_DEBUG_OUTPUT=$log "$@" >/dev/null
loaded=$(sed -n 's/.*file=\([^ ]*\) .*generating link map.*/\1/p' "$log".*)
[ -n "$loaded" ] || { echo "no libraries seen loaded by $1" >&2; exit 1; }
if echo "$loaded" | grep -E "$pattern"; then
    echo "$1 loads a library it should start without" >&2
    exit 1
fi
