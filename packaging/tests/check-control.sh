#!/bin/sh
# The package's name, version and the relations apt resolves: check-control.sh DEB
set -eu
deb=$1
status=0

field() { dpkg-deb -f "$deb" "$1"; }

expect_equal() {
    if [ "$(field "$1")" != "$2" ]; then
        echo "$1: expected '$2', got '$(field "$1")'" >&2
        status=1
    fi
}

# Packages named in a relation field, without versions or alternatives.
names() { field "$1" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep -v '^$'; }

expect_in() {
    if ! names "$1" | grep -qx "$2"; then
        echo "$1 lacks $2: $(field "$1")" >&2
        status=1
    fi
}

expect_equal Package pipirun
expect_equal Version 1.0.0.10
expect_equal Architecture "$(dpkg --print-architecture)"

# The fonts are named by the program, the rest found by dpkg-shlibdeps.
for package in fonts-ipafont-gothic libqt6widgets6 libqt6gui6 libqt6core6 \
    libasound2 libsndfile1 libicu72 libstdc++6 libc6; do
    expect_in Depends "$package"
done
for package in fonts-noto-cjk-extra libasound2-plugins; do
    expect_in Recommends "$package"
done

# The tone library is the package's own: nothing may ask for it elsewhere.
if names Depends | grep -q chimo32; then
    echo "Depends names the package's own library: $(field Depends)" >&2
    status=1
fi
exit $status
