#!/bin/sh
# The service demo (tools/demo.sh service): a student machine as it really is
# split. vekd runs as root on a private system bus, the administration tool's
# Shell Settings window runs as the user nobody and hands every change to it.
# Polkit is the machine's polkitd program reading only the shipped actions and
# a rule that grants them to nobody (no rule with --deny), or python3-dbusmock
# where polkitd is missing; the USB switch acts on a fake sysfs tree with a
# flash drive and a keyboard. Everything runs in a private mount namespace with a
# tmpfs over /etc/VEK; nothing of the machine's bus, polkit, udev, modprobe or
# sysfs is touched, and every process started here is stopped by its pid.
#
# usage: sudo tools/service-demo.sh [--deny] [--out DIR] [-j N]
#        (or sudo tools/demo.sh service ...; tools/service-demo.sh --help)
#   --deny     polkit refuses every action
#   --out DIR  where the screenshot goes when there is no display
#   -j N       build with N jobs (also VEK_JOBS=N; default: every processor)
#
# Root is needed: vekd runs as root, the window as another user. With
# $DISPLAY the window opens there; change something, press OK, and the script
# then shows what vekd stored and logged and which files of /etc/VEK changed. Without a display the window is
# drawn on a virtual X server and saved as service.png in DIR (--out DIR, else
# $VEK_SCREENSHOT_DIR, else a new temporary folder). VEK_BUILD_DIR chooses the
# build folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; }
outdir="${VEK_SCREENSHOT_DIR:-}"
deny=0
jobs=${VEK_JOBS:-}
[ "${1:-}" = service ] && shift
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --deny) deny=1; shift ;;
    --out) outdir="${2:?--out needs a folder}"; shift 2 ;;
    -j|--jobs) jobs="${2:?$1 needs a number}"; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    *) echo "$0: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
case "$jobs" in
  '') jobs=$(nproc) ;;
  *[!0-9]*|0*) echo "$0: the job count must be a whole number above 0, not \"$jobs\"" >&2; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "the service demo runs vekd as root and the window as nobody: run it with sudo" >&2
  exit 2
fi

"$root/tools/install-deps.sh"
build="${VEK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target vek-demo vekd vek_data_images

work=$(mktemp -d "${TMPDIR:-/tmp}/vek-service-demo.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
stage="$work/etc-vek"
mkdir -p "$stage" "$work/home" "$work/policy"
cp "$root/data/DefaultConfig.xml" "$root/data/ThemeSetting.xml" "$root"/data/samples/*.xml "$stage/"
cp -R "$root/data/theme" "$build/data/image" "$build/data/icons" "$stage/"
cp "$root/data/service/org.vek.Student1.conf" "$work/policy/"
chown nobody "$work/home"
: >"$work/vek.log"
chown nobody "$work/vek.log"

# a flash drive (mass storage, class 08) and a keyboard (class 03) on one hub
usb="$work/usb"
for intf in 1-1:1.0:08 1-2:1.0:03; do
  name=${intf%:*}
  dev="devices/pci0000:00/0000:00:14.0/usb1/${name%%:*}/$name"
  mkdir -p "$usb/sys/$dev" "$usb/sys/bus/usb/devices"
  echo "${intf##*:}" >"$usb/sys/$dev/bInterfaceClass"
  echo 1 >"$usb/sys/$dev/authorized"
  ln -s "../../../$dev" "$usb/sys/bus/usb/devices/$name"
done
: >"$usb/sys/bus/usb/drivers_probe"
mkdir -p "$usb/udev-rules.d" "$usb/modprobe.d"

# a system bus of our own: the default policy, the shipped vekd policy, polkit's stand-in
sed -e "s|@SOCKET@|$work/bus.socket|" -e "s|@INCLUDEDIR@|$work/policy|" -e "s|@SERVICEDIR@||" \
  "$root/tools/private-system-bus.conf.in" >"$work/bus.conf"

# the tmpfs needs a mount point; it stays behind as an empty folder
mkdir -p /etc/VEK

shot=""
if [ -z "${DISPLAY:-}" ]; then
  if [ -n "$outdir" ]; then mkdir -p "$outdir"; else outdir=$(mktemp -d "${TMPDIR:-/tmp}/vek-screenshots.XXXXXX"); fi
  outdir=$(cd "$outdir" && pwd)
  shot="$outdir/service.png"
fi

cat >"$work/inner.sh" <<'EOF'
set -eu
mount --make-rprivate /
mount -t tmpfs -o mode=0755 tmpfs /etc/VEK
cp -R "$VEK_STAGE"/. /etc/VEK/
W="$VEK_WORK"
pids=""
# newest first: vekd, then polkit's stand-in, then the bus
stop() { for p in $pids; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap stop EXIT
has_owner() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
wait_for() { i=0; until has_owner "$1"; do i=$((i + 1)); [ $i -lt 200 ] || { echo "$1 did not start" >&2; exit 1; }; sleep 0.05; done; }

dbus-daemon --config-file="$W/bus.conf" --nofork --print-address=1 >"$W/bus.address" 2>"$W/bus.log" &
pids="$!"
i=0; until [ -s "$W/bus.address" ]; do i=$((i + 1)); [ $i -lt 200 ] || exit 1; sleep 0.05; done
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$W/bus.address")
export DBUS_SYSTEM_BUS_ADDRESS

if [ -x /usr/lib/polkit-1/polkitd ] && id polkitd >/dev/null 2>&1; then
  # the real polkitd, reading only the shipped actions and one rule: nobody has no
  # session here, so without the rule the actions' defaults refuse it
  mkdir -p "$W/polkit/actions" "$W/polkit/rules" "$W/polkit/none"
  cp "$VEK_ROOT/data/service/org.vek.student.policy" "$W/polkit/actions/"
  if [ "$VEK_DENY" != 1 ]; then
    cat >"$W/polkit/rules/50-vek-demo.rules" <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.vek.student.") == 0 && subject.user == "nobody")
        return polkit.Result.YES;
});
RULES
  fi
  chmod -R a+rX "$W/polkit"
  mount --bind "$W/polkit/actions" /usr/share/polkit-1/actions
  mount --bind "$W/polkit/rules" /etc/polkit-1/rules.d
  mount --bind "$W/polkit/none" /usr/share/polkit-1/rules.d
  /usr/lib/polkit-1/polkitd --no-debug >"$W/polkit.log" 2>&1 &
  pids="$! $pids"
  wait_for org.freedesktop.PolicyKit1
  echo "polkit: the real polkitd with the shipped actions$([ "$VEK_DENY" = 1 ] && echo ", no rule: refusing" || echo " and a rule granting nobody")"
else
  # the system interpreter holds Debian's python3-dbusmock
  python=python3
  [ -x /usr/bin/python3 ] && python=/usr/bin/python3
  "$python" -m dbusmock --system --template polkitd >"$W/polkit.log" 2>&1 &
  pids="$! $pids"
  wait_for org.freedesktop.PolicyKit1
  actions="array:string:org.vek.student.save-policy,org.vek.student.hardware,org.vek.student.search"
  [ "$VEK_DENY" = 1 ] && actions="array:string:"
  dbus-send --system --print-reply --dest=org.freedesktop.PolicyKit1 /org/freedesktop/PolicyKit1/Authority \
    org.freedesktop.DBus.Mock.SetAllowed "$actions" >/dev/null
  echo "polkit: python3-dbusmock's stand-in$([ "$VEK_DENY" = 1 ] && echo ", refusing")"
fi

VEK_LOG_FILE="$W/vekd.log" "$VEK_VEKD" --sysfs-root="$W/usb/sys" --udev-rules-dir="$W/usb/udev-rules.d" \
  --modprobe-dir="$W/usb/modprobe.d" &
pids="$! $pids"
wait_for org.vek.Student1
echo "vekd runs as root (pid $!) on $DBUS_SYSTEM_BUS_ADDRESS; the window opens as nobody"

# X access for nobody: its own copy of the cookie, readable by it alone
xauthority=""
if [ -n "${XAUTHORITY:-}" ] && [ -r "$XAUTHORITY" ]; then
  xauthority="$W/home/.Xauthority"
  xauth -f "$XAUTHORITY" extract - "$DISPLAY" | runuser -u nobody -- xauth -q -f "$xauthority" merge - 2>/dev/null || true
fi
set -- admin
[ -n "$VEK_SHOT" ] && set -- admin --screenshot "$W/home/service.png"
status=0
runuser -u nobody -- env HOME="$W/home" VEK_LOG_FILE="$W/vek.log" XAUTHORITY="$xauthority" \
  DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" "$VEK_DEMO" "$@" || status=$?
[ -n "$VEK_SHOT" ] && [ -s "$W/home/service.png" ] && cp "$W/home/service.png" "$VEK_SHOT"
if [ -n "$VEK_SHOT" ]; then
  # no one to press OK: the call the window makes for "Disable USB Storage", as nobody
  echo "--- nobody asks vekd to block USB storage:"
  runuser -u nobody -- dbus-send --system --print-reply --dest=org.vek.Student1 /org/vek/Student1 \
    org.vek.Student1.HardWareControl \
    'string:<?xml version="1.0" encoding="UTF-8"?>
<VEKSystemSetting version="1" usbStorageEnabled="0" newStudentConnectDialog="0" />' 2>&1 | sed -n 1,2p || true
fi

echo "--- what vekd did (its log):"
grep -E "vekd|backend" "$W/vekd.log" || true
echo "--- the window's backend:"
grep "student backend" "$W/vek.log" || true
echo "--- the flash drive's authorized flag: $(cat "$W/usb/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/authorized")"
echo "--- $(sh "$VEK_ROOT/tools/changed-files.sh" "$VEK_STAGE" /etc/VEK)"
exit "$status"
EOF

export VEK_STAGE="$stage" VEK_WORK="$work" VEK_SHOT="$shot" VEK_DENY="$deny" VEK_ROOT="$root"
export VEK_DEMO="$build/tools/vek-demo" VEK_VEKD="$build/service/vekd"
status=0
if [ -n "$shot" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" unshare --mount sh "$work/inner.sh" || status=$?
  if [ "$status" -eq 0 ] && [ -s "$shot" ]; then
    echo "no display: screenshot written to $shot"
  else
    echo "demo failed (status $status)" >&2
    exit 1
  fi
else
  unshare --mount sh "$work/inner.sh" || status=$?
  exit "$status"
fi
