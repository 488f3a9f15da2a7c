#!/bin/sh
# The program's run path must name its library folder and hold no empty entry:
# the loader reads an empty entry as the current folder.
set -eu
run_path=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
echo "run path: $run_path"
case ":$run_path:" in
*::*) echo "empty entry in the run path" >&2; exit 1 ;;
esac
case ":$run_path:" in
*':$ORIGIN/../lib:'*) ;;
*) echo "the run path does not name \$ORIGIN/../lib" >&2; exit 1 ;;
esac
