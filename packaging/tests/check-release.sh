#!/bin/sh
# The release at the top of NEWS is the one each package's changelog and each
# metainfo file name, with the same date: check-release.sh DEB_DIR NEWS PACKAGE...
set -eu
dir=$1
news=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
    echo "$*" >&2
    status=1
}

heading=$(sed -n '1s/^Pipirun \([^ ]*\) (\([0-9-]*\))$/\1 \2/p' "$news")
version=${heading% *}
day=${heading#* }
[ -n "$heading" ] || fail "NEWS does not begin with a release heading: $(head -n 1 "$news")"
timestamp=$(date -u -d "$day" +%s)

for package in "$@"; do
    changelog="$dir/root/usr/share/doc/$package/changelog.gz"
    zcat "$changelog" >"$work/changelog" || {
        fail "$package: no changelog.gz"
        continue
    }
    for field in Source Version Timestamp; do
        value=$(dpkg-parsechangelog -l "$work/changelog" -S "$field")
        case $field in
        Source) expected=pipirun ;;
        Version) expected=$version ;;
        Timestamp) expected=$timestamp ;;
        esac
        [ "$value" = "$expected" ] || fail "$package changelog $field: expected '$expected', got '$value'"
    done
done

for metainfo in "$dir"/root/usr/share/metainfo/*.metainfo.xml; do
    grep -qF "<release version=\"$version\" date=\"$day\"/>" "$metainfo" ||
        fail "$(basename "$metainfo") does not name release $version of $day"
done
exit $status
