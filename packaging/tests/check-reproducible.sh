#!/bin/sh
# Builds the packages of SOURCE_TREE a second time, in another folder and
# without the build's tests, and compares them byte for byte with those in
# DEB_DIR: check-reproducible.sh SOURCE_TREE DEB_DIR AGAIN_DIR
# Where this machine lets it, the build runs in a network namespace of its own
# with no interface up, which shows that it needs no network.
set -eu
tree=$1
dir=$2
again=$3
here=$(cd "$(dirname "$0")" && pwd)
status=0

isolated=
if unshare -n true 2>/dev/null; then
    isolated="unshare -n"
else
    echo "unshare -n is not allowed here: the second build runs with the network" >&2
fi
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} nocheck" DEB_BUILD_PROFILES=nocheck \
    $isolated sh "$here/../../scripts/build-deb" "$tree" "$again" >/dev/null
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
