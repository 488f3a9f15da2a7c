#!/bin/sh
# Builds and runs a small C program against the tone library's development
# files, through pkg-config and through CMake's find_package:
#   build-consumer.sh CONSUMER_SOURCE PREFIX [STAGE]
# with the files installed under PREFIX, or staged under STAGE/PREFIX
# (DESTDIR=STAGE), in which case the program runs on the staged library.
# $CFLAGS, if set, is passed to the compiler (an instrumented library needs
# an instrumented program).
set -eu
source=$1
prefix=$2
stage=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
    echo "$*" >&2
    status=1
}

pc=$(find "$stage$prefix" -path '*/pkgconfig/chimo32.pc' | head -n 1)
[ -n "$pc" ] || {
    echo "no chimo32.pc under $stage$prefix" >&2
    exit 1
}
libdir=$(dirname "$(dirname "$pc")")
if [ -n "$stage" ]; then
    export PKG_CONFIG_SYSROOT_DIR="$stage" LD_LIBRARY_PATH="$libdir"
fi
export PKG_CONFIG_PATH="$libdir/pkgconfig"

# way|how it is built
while IFS='|' read -r way build; do
    mkdir -p "$work/$way"
    if ! (cd "$work/$way" && eval "$build") >"$work/$way.log" 2>&1; then
        fail "$way: the consumer does not build:"
        cat "$work/$way.log" >&2
        continue
    fi
    program=$(find "$work/$way" -name consumer -type f -perm -u+x | head -n 1)
    # It binds the library it was built against, not one elsewhere on the machine.
    bound=$(ldd "$program" | sed -n 's/.*libchimo32\.so\.1 => \([^ ]*\).*/\1/p')
    [ "$(readlink -f "$bound")" = "$(readlink -f "$libdir/libchimo32.so.1")" ] ||
        fail "$way: the consumer binds '$bound', not $libdir/libchimo32.so.1"
    output=$("$program") || fail "$way: the consumer failed"
    [ "$output" = "chimo32 1" ] || fail "$way: the consumer printed '$output'"
done <<WAYS
pkg-config|cc -Wall -Werror \${CFLAGS:-} -o consumer "$source/consumer.c" \$(pkg-config --cflags --libs chimo32)
cmake|cmake -S "$source" -B . -DCMAKE_PREFIX_PATH="$stage$prefix" && cmake --build .
WAYS
exit $status
