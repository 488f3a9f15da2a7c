#!/bin/sh
# The release at the top of NEWS is the one that the Debian changelog (the
# upstream part of its version) and each metainfo file name, the metainfo
# with the same date; each package carries NEWS as its changelog:
# check-release.sh DEB_DIR NEWS DEBIAN_CHANGELOG PACKAGE...
set -eu
dir=$1
news=$2
debian_changelog=$3
shift 3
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

debian_version=$(dpkg-parsechangelog -l "$debian_changelog" -S Version)
[ "${debian_version%-*}" = "$version" ] ||
    fail "debian/changelog is at $debian_version, NEWS at $version"

for package in "$@"; do
    changelog="$dir/root/usr/share/doc/$package/changelog.gz"
    zcat "$changelog" | cmp -s - "$news" || fail "$package: changelog.gz is not NEWS"
    changelog="$dir/root/usr/share/doc/$package/changelog.Debian.gz"
    zcat "$changelog" | cmp -s - "$debian_changelog" || fail "$package: changelog.Debian.gz is not debian/changelog"
done

for metainfo in "$dir"/root/usr/share/metainfo/*.metainfo.xml; do
    grep -qF "<release version=\"$version\" date=\"$day\"/>" "$metainfo" ||
        fail "$(basename "$metainfo") does not name release $version of $day"
done
exit $status
