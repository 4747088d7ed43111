#!/bin/sh
# Renders every window of the library without a display, into one folder:
#
# usage: tools/screenshots.sh [DIR]
#        tools/screenshots.sh --help
#
# DIR, else $VEK_SCREENSHOT_DIR, else a new temporary folder; every window in
# English and in German, and the lock page in an 18-point font. The README's
# pictures are refreshed with: tools/screenshots.sh docs/screenshots
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
outdir="${1:-${VEK_SCREENSHOT_DIR:-}}"
if [ -z "$outdir" ]; then
  outdir=$(mktemp -d "${TMPDIR:-/tmp}/vek-screenshots.XXXXXX")
fi
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
# each window in English and in German (<mode>-de.png)
for lang in "" de; do
  for args in "admin" "admin --page 1" "admin --page 2" "controller --page 1" "add-application" \
              "search" "search-remote" "edit-icon" "about"; do
    # shellcheck disable=SC2086
    env -u DISPLAY "$root/tools/demo.sh" $args --out "$outdir" ${lang:+--lang $lang}
  done
done
# the lock page in a large theme font: the window grows with its texts
large=$(mktemp -d "${TMPDIR:-/tmp}/vek-large-font.XXXXXX")
env -u DISPLAY VEK_DEMO_FONT="Sans 18" "$root/tools/demo.sh" admin --out "$large"
mv "$large/admin.png" "$outdir/admin-large-font.png"
rmdir "$large"
echo "screenshots written to $outdir"
