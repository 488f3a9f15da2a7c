#!/bin/sh
# The windows must not need at start what their modules bring: the SIP stack and libsecret,
# libsndfile with its codecs and FFTW, the sound server's client library.
set -eu
status=0
for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for library in $needed; do
        case $library in
        libre.so* | libssl.so* | libcrypto.so* | libspandsp.so* | libsoxr.so* | libsecret-1.so* | \
            libsndfile.so* | libFLAC.so* | libfftw3f.so* | libpulse.so* | libpulsecommon-*.so)
            echo "$(basename "$program") needs $library" >&2
            status=1
            ;;
        esac
    done
done
exit $status
