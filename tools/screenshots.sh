#!/bin/sh
# Renders every window of the library without a display, into one folder:
#
#   tools/screenshots.sh [DIR]
#
# DIR, else $VEK_SCREENSHOT_DIR, else a new temporary folder. The README's
# pictures are refreshed with: tools/screenshots.sh docs/screenshots
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
outdir="${1:-${VEK_SCREENSHOT_DIR:-}}"
if [ -z "$outdir" ]; then
  outdir=$(mktemp -d "${TMPDIR:-/tmp}/vek-screenshots.XXXXXX")
fi
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
for args in "admin" "admin --page 1" "admin --page 2" "controller --page 1" "add-application" \
            "search" "search-remote" "edit-icon" "about"; do
  # shellcheck disable=SC2086
  env -u DISPLAY "$root/tools/demo.sh" $args --out "$outdir"
done
echo "screenshots written to $outdir"
