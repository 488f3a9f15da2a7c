#!/bin/sh
# The source package's own tests (debian/tests) against its packages in
# DEB_DIR, installed on this machine by autopkgtest's null runner; the packages
# that were not installed before are removed again: run-autopkgtest.sh DEB_DIR
set -eu
dir=$(cd "$1" && pwd)
packages="pipirun libchimo32-1 libchimo32-dev"
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo

added=
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || added="$added $package"
done
cleanup() {
    # shellcheck disable=SC2086
    [ -z "$added" ] || $sudo dpkg --purge $added >/dev/null
}
trap cleanup EXIT

rm -rf "$dir/autopkgtest"
# The .debs of this build, not those of the archive.
set -- "$dir"/pipirun_*.dsc
for package in $packages; do
    set -- "$@" "$dir/${package}"_*.deb
done
$sudo autopkgtest --output-dir "$dir/autopkgtest" --no-built-binaries "$@" -- null
