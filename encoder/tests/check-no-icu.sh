#!/bin/sh
# Fails when a program given loads ICU: the tools convert from tables made at build time, and
# loading ICU and its data would be most of their start-up time.
set -eu
status=0
for program in "$@"; do
    if ldd "$program" | grep libicu; then
        echo "$program loads ICU" >&2
        status=1
    fi
done
exit $status
