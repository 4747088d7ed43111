#!/bin/sh
# Renders every window of the library into docs/screenshots/ (no display needed).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
for args in "admin" "admin --page 1" "admin --page 2" "controller --page 1" "add-application" \
            "search" "search-remote" "edit-icon" "about"; do
  # shellcheck disable=SC2086
  env -u DISPLAY "$root/tools/demo.sh" $args
done
