#!/bin/sh
# Builds the packages of SOURCE_TREE a second time, in another folder and
# without the build's tests, and compares them byte for byte with those in
# DEB_DIR: check-reproducible.sh SOURCE_TREE DEB_DIR AGAIN_DIR
set -eu
tree=$1
dir=$2
again=$3
here=$(cd "$(dirname "$0")" && pwd)
status=0

DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} nocheck" DEB_BUILD_PROFILES=nocheck \
    sh "$here/../../scripts/build-deb" "$tree" "$again" >/dev/null
first=$(cd "$dir" && ls ./*.deb)
second=$(cd "$again" && ls ./*.deb)
[ "$first" = "$second" ] || {
    echo "the builds made other packages: $(echo $first) / $(echo $second)" >&2
    exit 1
}
for deb in $first; do
    if cmp -s "$dir/$deb" "$again/$deb"; then
        echo "identical: ${deb#./}"
    else
        echo "differs: ${deb#./}" >&2
        status=1
    fi
done
exit $status
