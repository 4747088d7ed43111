#!/bin/sh
# Runs vekd under what its unit restricts, as far as that works without
# systemd: the unit's capability bounding set and no_new_privs (setpriv), and
# ProtectSystem=strict with its ReadWritePaths (every mount read-only in a
# private mount namespace but the writable folders). The unit's folders are
# taken to where vekd's options and $VEK_LOG_FILE point them; sysfs stays
# writable, as ProtectKernelTunables is off. The pid stays vekd's (exec all
# the way), so tests stop it as usual.
#   unit-sandbox.sh UNIT-FILE VEKD [VEKD-OPTION...]
set -eu
unit=$1
shift

caps=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit" | tr 'A-Z ' 'a-z\n' | sed -n 's/^cap_\(.*\)/+\1/p' | paste -sd, -)
grep -qx 'NoNewPrivileges=yes' "$unit" || { echo "$0: the unit lost NoNewPrivileges" >&2; exit 1; }
grep -qx 'ProtectSystem=strict' "$unit" || { echo "$0: the unit lost ProtectSystem=strict" >&2; exit 1; }

option() { # NAME ARGS...: the value of --NAME=VALUE among ARGS
  name=$1
  shift
  for a in "$@"; do
    case $a in --"$name"=*) echo "${a#--*=}" ;; esac
  done
}
writable=""
# shellcheck disable=SC2013 # the paths are words
for p in $(sed -n 's/^ReadWritePaths=//p' "$unit"); do
  p=${p#-}
  case $p in
    /etc/udev/rules.d) p=$(option udev-rules-dir "$@") ;;
    /etc/modprobe.d) p=$(option modprobe-dir "$@") ;;
    /var/log/VEK) p=$(dirname "${VEK_LOG_FILE:-/var/log/VEK/libvek.log}") ;;
  esac
  [ -n "$p" ] && [ -d "$p" ] && writable="$writable $p"
done
sysfs=$(option sysfs-root "$@")
[ -n "$sysfs" ] && writable="$writable $sysfs"

# shellcheck disable=SC2016
exec unshare --mount sh -eu -c '
  caps=$1; writable=$2
  shift 2
  mount --make-rprivate /
  for p in $writable; do
    mount --bind "$p" "$p"
  done
  # every other mount read-only, as ProtectSystem=strict leaves only the API file systems
  keep=" $writable "
  for m in $(awk "{ print \$5 }" /proc/self/mountinfo | sort -u); do
    case $m in /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;; esac
    case $keep in *" $m "*) continue ;; esac
    mount -o remount,bind,ro "$m" 2>/dev/null || true
  done
  exec setpriv --no-new-privs --inh-caps=-all --bounding-set=-all,"$caps" "$@"
' sh "$caps" "$writable" "$@"
