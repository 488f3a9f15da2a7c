#!/bin/sh
# The windows must not need the SIP stack nor libsecret at start: the module brings them.
set -eu
status=0
for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for library in $needed; do
        case $library in
        libre.so* | libssl.so* | libcrypto.so* | libspandsp.so* | libsoxr.so* | libsecret-1.so*)
            echo "$(basename "$program") needs $library" >&2
            status=1
            ;;
        esac
    done
done
exit $status
