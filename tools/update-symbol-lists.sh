#!/bin/sh
# Rewrites tests/symbols/lib*.txt from the libraries of a build, after a change
# of what the libraries export was meant. Review the diff before committing it:
# every line is a promise to every host.
#   tools/update-symbol-lists.sh [BUILD_DIR]   (default: build)
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for lib in vek VEKGUI; do
  so=$(find "$build" -name "lib$lib.so.[0-9]*.[0-9]*.[0-9]*" -type f | head -n 1)
  [ -n "$so" ] || { echo "no lib$lib.so in $build" >&2; exit 1; }
  cmake -DLIBRARY="$so" -DLIST="$root/tests/symbols/lib$lib.txt" -DNM=nm -DUPDATE=ON \
    -P "$root/tests/symbols/CheckSymbols.cmake"
  echo "tests/symbols/lib$lib.txt: $(wc -l < "$root/tests/symbols/lib$lib.txt") symbols"
done
