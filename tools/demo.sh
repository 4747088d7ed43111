#!/bin/sh
# Installs what is missing, builds, and opens the administration tool's Shell
# Settings window against a private /etc/VEK holding the default data and
# sample settings. The machine's own /etc/VEK is never touched: the window runs
# in a private mount namespace with a tmpfs over /etc/VEK, a temporary HOME and
# its own log file.
#
# usage: tools/demo.sh [MODE] [--page N] [--lang LANG] [--out DIR] [-j N]
#        tools/demo.sh classroom [--search] [--out DIR] [-j N]
#        sudo tools/demo.sh service [--deny] [--out DIR] [-j N]
#        tools/demo.sh --help
#   MODE       admin (the default), controller, about, add-application, search,
#              search-remote or edit-icon: the window to open
#   classroom  a private classroom: broker, students, the Classroom window
#              (--search: the teacher's remote search instead)
#   service    vekd as root on a private bus, the window as nobody (--deny: polkit refuses)
#   --page N   the settings windows open on page N (0, 1, 2)
#   --lang L   the window in language L (de) from the catalogue just built
#   --out DIR  where the screenshot goes when there is no display
#   -j N       build with N jobs (also VEK_JOBS=N; default: every processor)
#
# With $DISPLAY set the window opens there; without one it is drawn on a
# virtual X server and saved as <mode>.png (<mode>-pageN.png, <mode>-LANG.png) in DIR: --out DIR,
# else $VEK_SCREENSHOT_DIR, else a new temporary folder; the script says where.
# When the window is gone the demo lists the files of its private /etc/VEK that
# changed (or says that none did). VEK_BUILD_DIR chooses the build folder
# (default: build/).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; }

# --help and the job count may stand anywhere; the rest keeps its order
jobs=${VEK_JOBS:-}
n=$#
while [ "$n" -gt 0 ]; do
  arg=$1
  shift
  n=$((n - 1))
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    -j|--jobs)
      [ "$n" -gt 0 ] || { echo "$0: $arg needs a number" >&2; exit 2; }
      jobs=$1; shift; n=$((n - 1)) ;;
    -j*) jobs=${arg#-j} ;;
    *) set -- "$@" "$arg" ;;
  esac
done
case "$jobs" in
  '') jobs=$(nproc) ;;
  *[!0-9]*|0*) echo "$0: the job count must be a whole number above 0, not \"$jobs\"" >&2; exit 2 ;;
esac
export VEK_JOBS="$jobs"

mode=${1:-admin}
if [ "$mode" = classroom ]; then
  exec sh "$root/tools/classroom-demo.sh" "$@"
fi
if [ "$mode" = service ]; then
  exec sh "$root/tools/service-demo.sh" "$@"
fi
case "$mode" in
  admin|controller|about|add-application|search|search-remote|edit-icon) ;;
  *) echo "$0: unknown mode $mode" >&2; usage >&2; exit 2 ;;
esac
page=""
lang=""
outdir="${VEK_SCREENSHOT_DIR:-}"
shift $(( $# > 0 ? 1 : 0 ))
while [ $# -gt 0 ]; do
  case "$1" in
    --page) page="${2:?--page needs a number}"; shift 2 ;;
    --out) outdir="${2:?--out needs a folder}"; shift 2 ;;
    --lang) lang="${2:?--lang needs a language}"; shift 2 ;;
    *) echo "$0: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done

"$root/tools/install-deps.sh"

build="${VEK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target vek-demo vek_data_images
if [ -n "$lang" ]; then
  cmake --build "$build" -j "$jobs" --target vek_catalogues
  catalogue="$build/po/locale/$lang/LC_MESSAGES/libVEKGUI.mo"
  [ -f "$catalogue" ] || { echo "$0: no catalogue for $lang" >&2; exit 2; }
  # the folder compiled into the library
  localedir=$(sed -n 's/^VEK_LOCALE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
fi

# what /etc/VEK will hold: the installed defaults plus the sample settings
work=$(mktemp -d "${TMPDIR:-/tmp}/vek-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/etc-vek"
mkdir -p "$stage" "$work/home"
cp "$root/data/DefaultConfig.xml" "$root/data/ThemeSetting.xml" "$root"/data/samples/*.xml "$stage/"
cp -R "$root/data/theme" "$build/data/image" "$build/data/icons" "$stage/"
# the theme's font for this run (VEK_DEMO_FONT="Sans 18"), as the shell's settings would give it
if [ -n "${VEK_DEMO_FONT:-}" ]; then
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<ThemeSetting version="1" theme="Blue" font="%s" other="" />\n' \
    "$VEK_DEMO_FONT" >"$stage/ThemeSetting.xml"
fi

# the tmpfs needs a mount point; it stays behind as an empty folder
if [ ! -d /etc/VEK ]; then
  if [ "$(id -u)" -eq 0 ]; then mkdir -p /etc/VEK; else sudo mkdir -p /etc/VEK; fi
fi

shot=""
if [ -z "${DISPLAY:-}" ]; then
  # never into the source tree unless asked: the README's pictures are tracked
  if [ -n "$outdir" ]; then
    mkdir -p "$outdir"
  else
    outdir=$(mktemp -d "${TMPDIR:-/tmp}/vek-screenshots.XXXXXX")
  fi
  outdir=$(cd "$outdir" && pwd)
  shot="$outdir/$mode${page:+-page$page}${lang:+-$lang}.png"
fi

cat >"$work/inner.sh" <<'EOF'
set -eu
mount --make-rprivate /
mount -t tmpfs -o mode=0755 tmpfs /etc/VEK
cp -R "$VEK_STAGE"/. /etc/VEK/
if [ -n "$VEK_CATALOGUE" ]; then
  # the catalogue just built, beside the language's other catalogues
  messages="$VEK_LOCALE_DIR$LANGUAGE/LC_MESSAGES"
  mkdir -p "$VEK_WORK/messages"
  [ -d "$messages" ] && cp -R "$messages/." "$VEK_WORK/messages/"
  if [ ! -d "$messages" ]; then
    mount -t tmpfs -o mode=0755 tmpfs "$VEK_LOCALE_DIR"
    mkdir -p "$messages"
  fi
  mount -t tmpfs -o mode=0755 tmpfs "$messages"
  cp -R "$VEK_WORK/messages/." "$messages/"
  cp "$VEK_CATALOGUE" "$messages/"
fi
set -- "$VEK_MODE"
[ -n "$VEK_PAGE" ] && set -- "$@" --page "$VEK_PAGE"
[ -n "$VEK_SHOT" ] && set -- "$@" --screenshot "$VEK_SHOT"
status=0
"$VEK_DEMO" "$@" || status=$?
sh "$VEK_TOOLS/changed-files.sh" "$VEK_STAGE" /etc/VEK >"$VEK_WORK/changes" || true
exit "$status"
EOF

if [ "$(id -u)" -eq 0 ]; then
  ns="unshare --mount"
else
  ns="unshare --user --map-root-user --mount"
fi

# X access survives the change of HOME
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export VEK_STAGE="$stage" VEK_SHOT="$shot" VEK_MODE="$mode" VEK_PAGE="$page" VEK_DEMO="$build/tools/vek-demo"
export VEK_LOG_FILE="$work/vek.log"
export VEK_WORK="$work" VEK_CATALOGUE="${catalogue:-}" VEK_LOCALE_DIR="${localedir:-}" VEK_TOOLS="$root/tools"
if [ -n "$lang" ]; then
  export LANGUAGE="$lang" LC_ALL=C.UTF-8
fi
export HOME="$work/home"

# what the window saved, said last
changes() { [ -s "$work/changes" ] && cat "$work/changes"; return 0; }
status=0
if [ -n "$shot" ]; then
  # shellcheck disable=SC2086
  xvfb-run -a -s "-screen 0 1280x1024x24" $ns sh "$work/inner.sh" >/dev/null || status=$?
  if [ "$status" -eq 0 ] && [ -s "$shot" ]; then
    echo "no display: screenshot written to $shot"
    changes
  else
    echo "demo failed (status $status); log:" >&2
    cat "$VEK_LOG_FILE" >&2 2>/dev/null || true
    changes
    exit 1
  fi
else
  # shellcheck disable=SC2086
  $ns sh "$work/inner.sh" || status=$?
  changes
  exit "$status"
fi
