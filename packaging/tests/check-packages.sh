#!/bin/sh
# Checks the packages that scripts/build-deb wrote into DEB_DIR from the tree
# SOURCE_TREE: their fields and relations, their contents, their release, and
# lintian on the source and the binaries. check-packages.sh DEB_DIR SOURCE_TREE
set -eu
dir=$(cd "$1" && pwd)
tree=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
checks=$dir/checks
packages="pipirun libchimo32-1 libchimo32-dev pipirun-dbgsym libchimo32-1-dbgsym"
status=0

# Each package as PACKAGE.deb, all unpacked into one root as if installed together.
rm -rf "$checks"
mkdir -p "$checks"
for package in $packages; do
    deb=$(find "$dir" -maxdepth 1 -name "${package}_*.deb")
    if [ "$(echo "$deb" | grep -c .)" -ne 1 ]; then
        echo "expected one package $package in $dir, found: $(ls "$dir")" >&2
        exit 1
    fi
    ln -s "$deb" "$checks/$package.deb"
    dpkg-deb -x "$deb" "$checks/root"
done
# A package that no check knows of is a package nobody checks.
count=$(find "$dir" -maxdepth 1 -name '*_*.deb' | grep -c .)
[ "$count" -eq 5 ] || {
    echo "built $count packages, the checks know 5: $packages" >&2
    exit 1
}

version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# name|command
while IFS='|' read -r name command; do
    echo "== $name"
    eval "$command" || {
        echo "** $name failed" >&2
        status=1
    }
done <<CHECKS
control|sh "$here/check-control.sh" "$checks" "$version"
contents|sh "$here/check-contents.sh" "$checks" "$libdir"
release|sh "$here/check-release.sh" "$checks" "$tree/NEWS" "$tree/debian/changelog" pipirun libchimo32-1 libchimo32-dev
lintian|sh "$here/run-lintian.sh" "$dir"
CHECKS
exit $status
