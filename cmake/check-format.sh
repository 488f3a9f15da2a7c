#!/bin/sh
# check-format.sh CLANG_FORMAT SOURCE_DIR BUILD_DIR: fails, naming the files,
# when a C or C++ source of the tree is not as .clang-format would write it.
# Build folders (build*, BUILD_DIR, a package build's obj-*) and the files a
# package build stages under debian/ hold no sources.
set -eu
clang_format=$1
cd "$2"
build=$(cd "$3" && pwd)
find "$(pwd)" \( -path "$(pwd)/.git" -o -path "$(pwd)/build*" -o -path "$(pwd)/obj-*" \
    -o -path "$build" -o -path "$(pwd)/debian/.debhelper" -o -path "$(pwd)/debian/tmp" \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
    sort | xargs "$clang_format" --dry-run --Werror
