#!/bin/sh
# Every file the package must hold, and the run path that finds the tone
# library beside the program: check-contents.sh ROOT LIBDIR
set -eu
root=$1
libdir=$2
status=0

fail() {
    echo "$*" >&2
    status=1
}

# kind path: x program, l symbolic link, f file, p PNG of the size in the name
while read -r kind path; do
    file="$root/usr/$path"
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
x bin/pipirun
x bin/pipirun-encode
x bin/chimora
f $libdir/libchimo32.so.1.0.0
l $libdir/libchimo32.so.1
l $libdir/libchimo32.so
f include/chimo32.h
f share/applications/pipirun.desktop
f share/metainfo/com.example.Pipirun.metainfo.xml
p share/icons/hicolor/16x16/apps/pipirun.png
p share/icons/hicolor/32x32/apps/pipirun.png
f share/icons/hicolor/scalable/apps/pipirun.svg
f share/man/man1/pipirun-encode.1.gz
f share/man/man1/chimora.1.gz
TABLE

# The program loads the library by its SONAME through its own run path.
soname=$(readelf -d "$root/usr/$libdir/libchimo32.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libchimo32.so.1 ] || fail "library SONAME is '$soname'"
runpath=$(readelf -d "$root/usr/bin/pipirun" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
found=
for dir in $(echo "$runpath" | tr ':' ' '); do
    dir=$(echo "$dir" | sed "s|^\\\$ORIGIN|$root/usr/bin|")
    [ -e "$dir/libchimo32.so.1" ] && found=$dir
done
[ -n "$found" ] || fail "pipirun's run path '$runpath' does not reach $libdir/libchimo32.so.1"

# The programs bind nothing from the build tree.
for program in pipirun pipirun-encode chimora; do
    if readelf -d "$root/usr/bin/$program" | grep -E 'NEEDED.*chimo32|R(UN)?PATH.*/' | grep -v ORIGIN; then
        fail "$program links the tone library or a fixed path"
    fi
done
exit $status
