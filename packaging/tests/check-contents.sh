#!/bin/sh
# Every file each package must hold, that the tone library's package holds
# nothing else, and that no program has a run path: under /usr the loader
# finds the library by itself. check-contents.sh DEB_DIR LIBDIR
set -eu
dir=$1
libdir=$2
root=$dir/root
status=0

fail() {
    echo "$*" >&2
    status=1
}

# The paths a package holds, below usr/, with the link target after " -> ".
listing() { dpkg-deb -c "$dir/$1.deb" | sed -n 's|.* \./usr/||p' | grep -v '/$' || true; }

# kind package path: x program, l symbolic link, f file, p PNG of the size in the name
while read -r kind package path; do
    file="$root/usr/$path"
    listing "$package" | sed 's/ -> .*//' | grep -qxF "$path" || fail "$package lacks $path"
    case $kind in
    x) [ -f "$file" ] && [ -x "$file" ] || fail "no program $path" ;;
    l) [ -L "$file" ] && [ -e "$file" ] || fail "no working link $path" ;;
    f) [ -f "$file" ] && [ -s "$file" ] || fail "no file $path" ;;
    p)
        size=$(echo "$path" | sed -n 's|.*/\([0-9]*\)x[0-9]*/.*|\1|p')
        # The IHDR chunk holds width and height as 32-bit big-endian numbers.
        dimensions=$(od -An -tu1 -j16 -N8 "$file" 2>/dev/null | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
        [ "$dimensions" = "$size $size" ] || fail "$path is not a $size×$size PNG: '$dimensions'"
        ;;
    esac
done <<TABLE
x pipirun bin/pipirun
x pipirun bin/pipirun-encode
x pipirun bin/chimora
x pipirun bin/pipirun-pager
x pipirun bin/pipirun-decode
x pipirun bin/pipirun-call
f pipirun $libdir/pipirun/pipirun-sip.so
f pipirun $libdir/pipirun/pipirun-recordings.so
f pipirun $libdir/pipirun/pipirun-devices.so
f pipirun share/applications/pipirun.desktop
f pipirun share/metainfo/com.example.pipirun.metainfo.xml
p pipirun share/icons/hicolor/16x16/apps/pipirun.png
p pipirun share/icons/hicolor/32x32/apps/pipirun.png
p pipirun share/icons/hicolor/48x48/apps/pipirun.png
f pipirun share/icons/hicolor/scalable/apps/pipirun.svg
f pipirun share/man/man1/pipirun.1.gz
f pipirun share/man/man1/pipirun-encode.1.gz
f pipirun share/man/man1/chimora.1.gz
f pipirun share/man/man1/pipirun-pager.1.gz
f pipirun share/man/man1/pipirun-decode.1.gz
f pipirun share/man/man1/pipirun-call.1.gz
f pipirun share/applications/pipirun-pager.desktop
f pipirun share/metainfo/com.example.pipirun.pager.metainfo.xml
p pipirun share/icons/hicolor/16x16/apps/pipirun-pager.png
p pipirun share/icons/hicolor/32x32/apps/pipirun-pager.png
p pipirun share/icons/hicolor/48x48/apps/pipirun-pager.png
f pipirun share/icons/hicolor/scalable/apps/pipirun-pager.svg
f pipirun share/doc/pipirun/copyright
f pipirun share/doc/pipirun/changelog.gz
f pipirun share/doc/pipirun/changelog.Debian.gz
f libchimo32-1 $libdir/libchimo32.so.1.0.0
l libchimo32-1 $libdir/libchimo32.so.1
f libchimo32-1 share/doc/libchimo32-1/copyright
f libchimo32-1 share/doc/libchimo32-1/changelog.gz
f libchimo32-1 share/doc/libchimo32-1/changelog.Debian.gz
f libchimo32-dev include/chimo32.h
l libchimo32-dev $libdir/libchimo32.so
f libchimo32-dev $libdir/pkgconfig/chimo32.pc
f libchimo32-dev $libdir/cmake/chimo32/chimo32Config.cmake
f libchimo32-dev $libdir/cmake/chimo32/chimo32ConfigVersion.cmake
f libchimo32-dev $libdir/cmake/chimo32/chimo32Targets.cmake
f libchimo32-dev share/man/man3/Chimora.3.gz
l libchimo32-dev share/man/man3/GetChimoraVersion.3.gz
f libchimo32-dev share/doc/libchimo32-dev/copyright
f libchimo32-dev share/doc/libchimo32-dev/changelog.gz
f libchimo32-dev share/doc/libchimo32-dev/changelog.Debian.gz
TABLE

# The library's package holds the library alone, so that another version of
# the program or of the development files can stand beside it.
extra=$(listing libchimo32-1 | grep -v "^$libdir/libchimo32\.so\.1\(\.0\.0\| -> libchimo32\.so\.1\.0\.0\)$" |
    grep -v '^share/doc/libchimo32-1/\|^share/lintian/overrides/libchimo32-1$' || true)
[ -z "$extra" ] || fail "libchimo32-1 holds more than the library: $extra"
# The link name points at the SONAME, which the library's package provides.
listing libchimo32-dev | grep -qxF "$libdir/libchimo32.so -> libchimo32.so.1" ||
    fail "libchimo32-dev: libchimo32.so does not point at libchimo32.so.1"

soname=$(readelf -d "$root/usr/$libdir/libchimo32.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libchimo32.so.1 ] || fail "library SONAME is '$soname'"

# The programs load the library by its SONAME from the loader's own folders,
# bind the shared C++ run time and nothing from the build tree.
for program in pipirun pipirun-encode chimora pipirun-pager pipirun-decode pipirun-call; do
    dynamic=$(readelf -d "$root/usr/bin/$program")
    if echo "$dynamic" | grep -E 'NEEDED.*chimo32|R(UN)?PATH'; then
        fail "$program links the tone library or has a run path"
    fi
    echo "$dynamic" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]' || fail "$program does not bind libstdc++.so.6"
done
# The windows' modules: opened by their path, they need no run path either.
for module in pipirun-sip.so pipirun-recordings.so pipirun-devices.so; do
    if readelf -d "$root/usr/$libdir/pipirun/$module" | grep -E 'R(UN)?PATH'; then
        fail "$module has a run path"
    fi
done

exit $status
