#!/bin/sh
# The tone library exports its two functions and nothing else, under its SONAME.
set -eu
library=$1

exports=$(nm -D --defined-only --format=just-symbols "$library" | sort | tr '\n' ' ')
if [ "$exports" != "Chimora GetChimoraVersion " ]; then
    echo "exports of $library: $exports(want: Chimora GetChimoraVersion)" >&2
    exit 1
fi

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libchimo32.so.1" ]; then
    echo "SONAME of $library: '$soname' (want: libchimo32.so.1)" >&2
    exit 1
fi
