#!/bin/sh
# Installs what the build, the tests and the demo need on Debian 12.
# Idempotent: asks apt only for what is missing.
#
# usage: tools/install-deps.sh          (as root, or through sudo)
#        tools/install-deps.sh --help
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; exit 0 ;;
esac

PACKAGES="build-essential cmake ninja-build pkg-config gettext
libgtk2.0-dev libpugixml-dev googletest libgtest-dev
xvfb xauth util-linux librsvg2-common libgail-common libxtst6
udev kmod
dbus python3-dbusmock libpolkit-gobject-1-dev polkitd libxml2-utils systemd tzdata
mosquitto mosquitto-clients libmosquitto-dev libssl-dev openssl iproute2 vde2
dpkg-dev debhelper lintian logrotate man-db
fd-find strace"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
