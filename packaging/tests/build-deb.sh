#!/bin/sh
# Builds the Debian packages from the build tree into a folder of their own,
# links each as PACKAGE.deb and unpacks them all into one fresh root, as if
# installed together: build-deb.sh CPACK CPACK_CONFIG OUT_DIR PACKAGE...
set -eu
cpack=$1
config=$2
out=$3
shift 3

rm -rf "$out"
mkdir -p "$out"
"$cpack" --config "$config" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
for package in "$@"; do
    files=$(find "$out" -maxdepth 1 -name "${package}_*.deb")
    if [ "$(echo "$files" | grep -c .)" -ne 1 ]; then
        echo "expected one package $package in $out, found: $(ls "$out")" >&2
        exit 1
    fi
    ln -s "$(basename "$files")" "$out/$package.deb"
    dpkg-deb -x "$files" "$out/root"
done
# A package that no test knows of is a package no test checks.
count=$(find "$out" -maxdepth 1 -name '*_*.deb' | grep -c .)
if [ "$count" -ne $# ]; then
    echo "cpack built $count packages, the tests know $#: $*" >&2
    exit 1
fi
