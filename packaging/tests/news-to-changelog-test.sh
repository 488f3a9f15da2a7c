#!/bin/sh
# NEWS as a Debian changelog: two releases in order, items that run on, and
# the NEWS files it must refuse with the line at fault:
# news-to-changelog-test.sh CONVERTER
set -eu
converter=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
maintainer="Jo Example <jo@example.org>"

fail() {
    echo "$*" >&2
    status=1
}

cat >"$work/NEWS" <<'NEWS'
Pipirun 1.0.0.11 (2027-01-04)
=============================

* A later release, with an item
  that runs on to a second line.

Pipirun 1.0.0.10 (2026-12-20)
=============================

* The first.
NEWS
cat >"$work/expected" <<'CHANGELOG'
pipirun (1.0.0.11) unstable; urgency=medium

  * A later release, with an item
    that runs on to a second line.

 -- Jo Example <jo@example.org>  Mon, 04 Jan 2027 00:00:00 +0000

pipirun (1.0.0.10) unstable; urgency=medium

  * The first.

 -- Jo Example <jo@example.org>  Sun, 20 Dec 2026 00:00:00 +0000
CHANGELOG
if sh "$converter" "$work/NEWS" pipirun "$maintainer" "$work/changelog.gz"; then
    zcat "$work/changelog.gz" >"$work/changelog"
    cmp -s "$work/expected" "$work/changelog" || {
        fail "two releases:"
        diff "$work/expected" "$work/changelog" >&2 || true
    }
    # dpkg reads what lintian reads.
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = 1.0.0.11 ] ||
        fail "dpkg-parsechangelog does not read the latest version"
else
    fail "two releases: the converter failed"
fi

# name|NEWS text|what the error names
while IFS='|' read -r name text message; do
    printf '%b' "$text" >"$work/bad"
    rm -f "$work/bad.gz"
    if sh "$converter" "$work/bad" pipirun "$maintainer" "$work/bad.gz" 2>"$work/error"; then
        fail "$name: accepted"
    elif ! grep -qF "$message" "$work/error"; then
        fail "$name: the error does not say '$message': $(cat "$work/error")"
    elif [ -e "$work/bad.gz" ]; then
        fail "$name: left a changelog behind"
    fi
done <<'CASES'
no heading|* An item alone.\n|bad:1: not a heading or an item of a release
empty file||bad: no release heading
item without its star|Pipirun 1.0.0.10 (2026-12-20)\n\nAn item without its star.\n|bad:3: not a heading or an item of a release
date not ISO|Pipirun 1.0.0.10 (20 Dec 2026)\n\n* An item.\n|bad:1: not a heading or an item of a release
no such day|Pipirun 1.0.0.10 (2026-13-45)\n\n* An item.\n|bad:1: 2026-13-45 is not a date
CASES
exit $status
