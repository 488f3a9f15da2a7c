#!/bin/sh
# Debian's package checker, pedantic, on the source package and every binary
# package built; any tag fails but the informational ones, which are shown:
# run-lintian.sh DEB_DIR
# The profile is Debian's, whatever the machine's vendor: the packages are built
# for Debian.
set -eu
dir=$1

set -- "$dir"/*.dsc "$dir"/*_*.deb
[ -f "$1" ] && [ -f "$2" ] || {
    echo "no source package or no packages in $dir" >&2
    exit 1
}
lintian --profile debian --pedantic --fail-on error,warning,pedantic --tag-display-limit 0 \
    --display-info "$@"
