#!/bin/sh
# Debian's package checker on every package built; any error or warning fails:
# run-lintian.sh LINTIAN DEB_DIR
# The profile is Debian's, whatever the machine's vendor: the packages are built
# for Debian.
set -eu
lintian=$1
dir=$2

set -- "$dir"/*_*.deb
[ -f "$1" ] || {
    echo "no packages in $dir" >&2
    exit 1
}
"$lintian" --profile debian --fail-on error,warning --tag-display-limit 0 \
    --display-info "$@"
