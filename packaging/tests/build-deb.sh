#!/bin/sh
# Builds the Debian package from the build tree into a folder of its own and
# unpacks it into a fresh root: build-deb.sh CPACK CPACK_CONFIG OUT_DIR
set -eu
cpack=$1
config=$2
out=$3

rm -rf "$out"
mkdir -p "$out"
"$cpack" --config "$config" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
set -- "$out"/pipirun_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "expected one package in $out, found: $*" >&2
    exit 1
fi
ln -s "$(basename "$1")" "$out/pipirun.deb"
dpkg-deb -x "$1" "$out/root"
