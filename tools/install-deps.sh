#!/bin/sh
# Installs what the build, the tests and the demo need on Debian 12.
# Idempotent: asks apt only for what is missing.
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config gettext
libgtk2.0-dev libpugixml-dev googletest libgtest-dev
xvfb xauth util-linux librsvg2-common libgail-common libxtst6
udev kmod
dbus python3-dbusmock libpolkit-gobject-1-dev polkitd libxml2-utils systemd
mosquitto mosquitto-clients libmosquitto-dev openssl iproute2 vde2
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
