#!/bin/sh
# Names, versions and relations of the packages, and the library's control
# files: check-control.sh DEB_DIR VERSION
set -eu
dir=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
    echo "$*" >&2
    status=1
}

field() { dpkg-deb -f "$dir/$1.deb" "$2"; }

expect_equal() {
    [ "$(field "$1" "$2")" = "$3" ] || fail "$1 $2: expected '$3', got '$(field "$1" "$2")'"
}

# The relation groups of a field, one a line, without spaces: "a|b", "c(=1)".
groups() { field "$1" "$2" | tr -d ' ' | tr ',' '\n' | grep -v '^$' || true; }

# expect_group PACKAGE FIELD GROUP: GROUP is exactly one of the field's groups.
expect_group() {
    groups "$1" "$2" | grep -qxF "$3" || fail "$1 $2 lacks '$3': $(field "$1" "$2")"
}

# expect_name PACKAGE FIELD NAME: NAME stands alone in a group, at any version.
expect_name() {
    groups "$1" "$2" | sed 's/(.*//' | grep -qxF "$3" || fail "$1 $2 lacks $3: $(field "$1" "$2")"
}

control_files() { dpkg-deb --ctrl-tarfile "$dir/$1.deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort; }

arch=$(dpkg --print-architecture)
# package section multi-arch
while read -r package section multiarch; do
    expect_equal "$package" Package "$package"
    expect_equal "$package" Version "$version"
    expect_equal "$package" Architecture "$arch"
    expect_equal "$package" Section "$section"
    # dpkg leaves out the source's name where it is the package's own.
    [ "$(field "$package" Source)" = pipirun ] || [ "$package" = pipirun ] ||
        fail "$package Source: '$(field "$package" Source)'"
    expect_equal "$package" Multi-Arch "$multiarch"
done <<TABLE
pipirun comm no
libchimo32-1 libs same
libchimo32-dev libdevel same
pipirun-dbgsym debug no
libchimo32-1-dbgsym debug same
TABLE

# The program and the development files need the library of their own build.
expect_group pipirun Depends "libchimo32-1(=$version)"
expect_group libchimo32-dev Depends "libchimo32-1(=$version)"
for package in pipirun libchimo32-1; do
    expect_group "$package-dbgsym" Depends "$package(=$version)"
done

# The fonts, Qt's SQLite plug-in, its translations and libcanberra are named
# by the program, which loads them by name; the rest found by dpkg-shlibdeps,
# the SIP stack, the recordings' libraries and the sound server's client library in the
# windows' modules among them.
for package in fonts-ipafont-gothic libqt6sql6-sqlite qt6-translations-l10n libcanberra0 libre0 libssl3 \
    libsecret-1-0 libbsd0 libspandsp2 libqt6widgets6 libqt6gui6 libqt6core6 libpulse0 \
    libasound2 libsndfile1 libflac12 libfftw3-single3 libicu72 libstdc++6 libc6; do
    expect_name pipirun Depends "$package"
done
for package in libasound2 libstdc++6 libc6; do
    expect_name libchimo32-1 Depends "$package"
done

# ALSA's default device reaches PipeWire through pipewire-alsa and PulseAudio
# through pulseaudio's configuration; the plug-ins alone reach neither.
expect_group pipirun Recommends "pipewire-alsa|pulseaudio"
# Wayland: Qt's platform plug-in, and the sound theme that holds the bell.
expect_name pipirun Recommends qt6-wayland
expect_name pipirun Recommends sound-theme-freedesktop

# dpkg's trigger runs ldconfig: no maintainer scripts, and the shlibs entry
# that lets other packages depend on the library.
expected_control=$(printf '%s\n' control md5sums shlibs symbols triggers)
[ "$(control_files libchimo32-1)" = "$expected_control" ] ||
    fail "libchimo32-1 control files: $(control_files libchimo32-1 | tr '\n' ' ')"
triggers=$(dpkg-deb --ctrl-tarfile "$dir/libchimo32-1.deb" | tar -xO ./triggers | grep -v '^#')
[ "$triggers" = "activate-noawait ldconfig" ] || fail "libchimo32-1 triggers: '$triggers'"
shlibs=$(dpkg-deb --ctrl-tarfile "$dir/libchimo32-1.deb" | tar -xO ./shlibs)
[ "$shlibs" = "libchimo32 1 libchimo32-1 (>= ${version%-*})" ] || fail "libchimo32-1 shlibs: '$shlibs'"
# The symbols file lists every export of the library, and nothing else.
exports=$(dpkg-deb --fsys-tarfile "$dir/libchimo32-1.deb" | tar -xO --wildcards '*/libchimo32.so.1.0.0' >"$work/library" &&
    objdump -T "$work/library" | awk '$2 == "g" && $4 != "*UND*" { print $NF "@Base" }' | sort)
listed=$(dpkg-deb --ctrl-tarfile "$dir/libchimo32-1.deb" | tar -xO ./symbols | sed -n 's/^ \([^ ]*\) .*/\1/p' | sort)
[ -n "$exports" ] && [ "$exports" = "$listed" ] ||
    fail "libchimo32-1 symbols: the library exports '$exports', the file lists '$listed'"
for package in pipirun libchimo32-dev; do
    if control_files "$package" | grep -qvx 'control\|md5sums'; then
        fail "$package has control files beyond control and md5sums: $(control_files "$package" | tr '\n' ' ')"
    fi
done
exit $status
