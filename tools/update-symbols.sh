#!/bin/sh
# Writes debian/libvek1.symbols and debian/libvekgui1.symbols from built
# libraries, leaving out the standard library's template instances (they are
# not ours to promise, and change with the compiler).
#   tools/update-symbols.sh [BUILD_DIR]   (default: build/)
# Run it after changing what a library exports, then review the diff.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  --help | -h) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
build=$(cd "${1:-$root/build}" && pwd)
cd "$root"
version=$(dpkg-parsechangelog -SVersion)

# mangled names of std:: and __gnu_cxx:: entities, their vtables and type info
std_pattern='^ _Z(T[ISVT])?(N[KVRO]*)?(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)'

for pair in libvek1:libvek/libvek.so libvekgui1:src/libVEKGUI.so; do
  package=${pair%%:*}
  lib=$(readlink -f "$build/${pair#*:}")
  [ -f "$lib" ] || { echo "$0: no $build/${pair#*:}; build the libraries first" >&2; exit 1; }
  out=debian/$package.symbols
  # from the library alone: an existing file would be taken as the base and
  # keep symbols the library no longer has
  dpkg-gensymbols -q -c0 -p"$package" -v"$version" -e"$lib" -I/dev/null -O >"$out.new"
  {
    head -n 1 "$out.new"
    echo "* Build-Depends-Package: libvekgui-dev"
    tail -n +2 "$out.new" | grep -Ev "$std_pattern" | sed 's/ [^ ]*$/ '"$version"'/' | LC_ALL=C sort
  } >"$out"
  rm -f "$out.new"
  kept=$(grep -c '^ ' "$out" || true)
  echo "$out: $kept symbols"
done
