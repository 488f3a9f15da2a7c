#!/bin/sh
# Fails when a program given loads a library matching the extended regular expression $1: the
# command-line tools convert from tables made at build time and write plain WAV files
# themselves, and loading ICU, libsndfile with its codecs or the shared C++ run time would be
# most of their start-up time.
# Usage: check-start-libraries.sh PATTERN PROGRAM...
set -eu
pattern=$1
shift
status=0
for program in "$@"; do
    if ldd "$program" | grep -E "$pattern"; then
        echo "$program loads a library it should start without" >&2
        status=1
    fi
done
exit $status
