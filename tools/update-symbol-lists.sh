#!/bin/sh
# Rewrites tests/symbols/*.txt from the libraries of a build, after a change
# of what the libraries export was meant. Review the diff before committing it:
# every line is a promise to every host.
#   tools/update-symbol-lists.sh [BUILD_DIR]   (default: build)
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# list:library; the classroom module's list is its one entry
for pair in libvek:libvek/libvek.so libVEKGUI:src/libVEKGUI.so classroom:libvek/vek-1/classroom.so; do
  list=${pair%%:*}
  so=$(readlink -f "$build/${pair#*:}")
  [ -f "$so" ] || { echo "no $build/${pair#*:}; build the libraries first" >&2; exit 1; }
  cmake -DLIBRARY="$so" -DLIST="$root/tests/symbols/$list.txt" -DNM=nm -DUPDATE=ON \
    -P "$root/tests/symbols/CheckSymbols.cmake"
  echo "tests/symbols/$list.txt: $(wc -l < "$root/tests/symbols/$list.txt") symbols"
done
