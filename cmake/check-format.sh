#!/bin/sh
# check-format.sh CLANG_FORMAT SOURCE_DIR: fails, naming the files, when a C or
# C++ source of the tree is not as .clang-format would write it. Build folders
# and generated files are not sources.
set -eu
clang_format=$1
cd "$2"
find . \( -path './build*' -o -path './.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
    sort | xargs "$clang_format" --dry-run --Werror
