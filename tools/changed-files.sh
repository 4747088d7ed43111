#!/bin/sh
# Says which files of a folder differ from the copy it started as: what a
# demo's window saved into its private /etc/VEK, before that folder goes.
#
# usage: tools/changed-files.sh BEFORE AFTER [LABEL]
#   BEFORE  the folder as it was staged
#   AFTER   the folder as the demo left it, called LABEL in the report (default AFTER)
# Prints one line per file changed, added or removed, or that none was. The
# lock files the writers leave beside the data do not count.
set -eu
usage() { sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  usage >&2
  exit 2
fi
before=$1
after=$2
label=${3:-$2}

files() { (cd "$1" && find . -type f ! -name '*.lock' | sed 's|^\./||'); }
changes=$({ files "$before"; files "$after"; } | sort -u | while IFS= read -r f; do
  if [ ! -e "$before/$f" ]; then
    echo "  added:   $label/$f"
  elif [ ! -e "$after/$f" ]; then
    echo "  removed: $label/$f"
  elif ! cmp -s "$before/$f" "$after/$f"; then
    echo "  changed: $label/$f"
  fi
done)
if [ -n "$changes" ]; then
  echo "files the demo changed in its private $label (they go with it):"
  printf '%s\n' "$changes"
else
  echo "the demo changed no file in its private $label"
fi
