#!/bin/sh
# Writes NEWS as a compressed Debian changelog, the form dpkg and lintian read:
# news-to-changelog.sh NEWS SOURCE_PACKAGE MAINTAINER OUT.gz
# A release in NEWS is a heading "Pipirun VERSION (YYYY-MM-DD)" over a line of
# '=', then items that start with "* " and go on indented by two spaces.
set -eu
news=$1
source_package=$2
maintainer=$3
out=$4

trap 'rm -f "$out.tmp"' EXIT
awk -v package="$source_package" -v maintainer="$maintainer" '
function close_entry() {
    if (date != "")
        printf "\n -- %s  %s\n", maintainer, date
}
/^Pipirun [^ ]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/ {
    close_entry()
    if (NR > 1)
        print ""
    version = $2
    day = substr($3, 2, 10)
    command = "LC_ALL=C date -u -d " day " \"+%a, %d %b %Y %H:%M:%S +0000\""
    date = ""
    command | getline date
    close(command)
    if (date == "") {
        printf "%s:%d: %s is not a date\n", FILENAME, FNR, day > "/dev/stderr"
        failed = 1
        exit 1
    }
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    next
}
/^=+$/ || /^$/ { next }
(/^\* / || /^  [^ ]/) && date != "" { print "  " $0; next }
{
    printf "%s:%d: not a heading or an item of a release: %s\n", FILENAME, FNR, $0 > "/dev/stderr"
    failed = 1
    exit 1
}
END {
    if (failed)
        exit 1
    if (date == "") {
        printf "%s: no release heading\n", FILENAME > "/dev/stderr"
        exit 1
    }
    close_entry()
}' "$news" >"$out.tmp"
gzip -9 -n -c "$out.tmp" >"$out"
