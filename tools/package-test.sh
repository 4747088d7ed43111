#!/bin/sh
# Builds the Debian packages from the committed tree and the working copy's
# changes, checks them with lintian, installs them into a throwaway root (an
# overlay over this machine's own root, in a private mount namespace), builds
# and runs a small host against the installed -dev package, reinstalls over
# themselves and purges, and checks that the purge leaves nothing behind.
#   tools/package-test.sh [WORK_DIR]     (needs root; default: a new temp folder;
#                                        VEK_JOBS=N limits the build jobs;
#                                        VEK_PACKAGE_TEST_UNPACK_ONLY=1 tries the
#                                        fallback for machines without overlayfs)
# Run from .ci/run; a few minutes.
set -eu
case "${1:-}" in
  --help | -h) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: needs root (private mount namespace and chroot)" >&2
  exit 2
fi
if [ -n "${1:-}" ]; then
  work=$1
  own_work=false
else
  work=$(mktemp -d /tmp/vek-package-test.XXXXXX)
  own_work=true
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
fail() { echo "package-test: FAIL: $*" >&2; exit 1; }
step() { echo "package-test: $*"; }

# 1. Build, from a copy that holds only what git knows (committed or not).
version=$(sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
src=$work/src/libvekgui-$version
rm -rf "$work/src" && mkdir -p "$src"
if command -v git >/dev/null 2>&1 && git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi
cd "$src"
dpkg-checkbuilddeps || fail "build dependencies missing (tools/install-deps.sh installs them)"
step "building the packages"
if ! dpkg-buildpackage -us -uc -b -j"${VEK_JOBS:-$(nproc)}" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  fail "dpkg-buildpackage (whole log: $work/build.log)"
fi
cd "$work/src"
changes=libvekgui_${version}_$(dpkg --print-architecture).changes
debs=$(sed -n '/^Files:/,$s/.* \([^ ]*\.deb\)$/\1/p' "$changes" | grep -v -- '-dbgsym_')
[ -n "$debs" ] || fail "no packages in $changes"

# 2. lintian: errors and warnings fail; the rest is shown.
step "lintian --pedantic"
lintian --pedantic -I --profile debian "$changes" >"$work/lintian.txt" 2>&1 || true
sed 's/^/  /' "$work/lintian.txt"
if grep -E '^[EW]: ' "$work/lintian.txt" >/dev/null; then
  fail "lintian errors or warnings"
fi

# 3. What each package holds.
step "file lists"
for deb in $debs; do
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' >"$work/$(dpkg-deb -f "$deb" Package).files"
done
expect() { # PACKAGE FILE...
  p=$1; shift
  for f in "$@"; do
    grep -qx "$f" "$work/$p.files" || fail "$p lacks $f"
  done
}
ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expect libvek1 "/usr/lib/$ma/libvek.so.1" "/usr/lib/$ma/libvek.so.$version"
expect libvekgui1 "/usr/lib/$ma/libVEKGUI.so.1" "/usr/lib/$ma/libVEKGUI.so.$version"
expect libvekgui-dev /usr/include/LibVEKGUI/LibVEKGUI.h /usr/include/vekdata/VEKData.h \
  "/usr/lib/$ma/libVEKGUI.so" "/usr/lib/$ma/pkgconfig/libVEKGUI.pc" "/usr/lib/$ma/pkgconfig/vek.pc" \
  "/usr/lib/$ma/cmake/LibVEKGUI/LibVEKGUIConfig.cmake"
expect vekd /usr/libexec/vekd /lib/systemd/system/vekd.service /usr/lib/tmpfiles.d/vekd.conf \
  /usr/lib/sysusers.d/vekd.conf /etc/logrotate.d/vekd /usr/share/dbus-1/system.d/org.vek.Student1.conf \
  /usr/share/dbus-1/system-services/org.vek.Student1.service /usr/share/polkit-1/actions/org.vek.student.policy \
  /usr/share/man/man8/vekd.8.gz
expect vek-classroom /usr/libexec/vekd-classroom /usr/share/LibVEKGUI/classroom/make-classroom-certs.sh \
  /usr/share/LibVEKGUI/classroom/mosquitto.conf.in /usr/share/man/man8/vekd-classroom.8.gz \
  /usr/share/man/man1/make-classroom-certs.1.gz
expect vek-data /etc/VEK/DefaultConfig.xml /etc/VEK/ThemeSetting.xml /etc/VEK/image/gui_default_app.png \
  /etc/VEK/theme/Blue/gtkrc /usr/share/locale/de/LC_MESSAGES/libVEKGUI.mo
# nothing under /usr/lib/systemd/system, which Debian 12's debhelper passes over
if cat "$work"/*.files | grep -q '^/usr/lib/systemd/system/.'; then
  fail "a unit under /usr/lib/systemd/system"
fi
# no file in two packages
dups=$(cat "$work"/*.files | grep -v '/$' | sort | uniq -d | while read -r f; do
  [ -d "$work/src/libvekgui-$version/debian/tmp$f" ] || echo "$f"
done)
[ -z "$dups" ] || fail "in two packages: $dups"

# Where an overlay over / cannot be mounted (some containers), the packages
# are only unpacked: the host is built against the unpacked -dev package and
# the programs answer --version, but install, reinstall and purge are not tried.
overlay_works() {
  mkdir -p "$work/probe/upper" "$work/probe/work" "$work/probe/root"
  # shellcheck disable=SC2016
  unshare -m sh -c 'mount --make-rprivate / &&
    mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$1/root"' sh "$work/probe" 2>/dev/null
  rc=$?
  rm -rf "$work/probe"
  return $rc
}
if [ -n "${VEK_PACKAGE_TEST_UNPACK_ONLY:-}" ] || ! overlay_works; then
  step "no overlay over / here: unpacking only (install, reinstall and purge NOT tried)"
  un=$work/unpacked
  rm -rf "$un" && mkdir -p "$un/host"
  for deb in $debs; do dpkg-deb -x "$deb" "$un"; done
  export LD_LIBRARY_PATH="$un/usr/lib/$ma" VEK_LOG_FILE="$work/host.log"
  for p in usr/libexec/vekd usr/libexec/vekd-classroom usr/share/LibVEKGUI/classroom/make-classroom-certs.sh; do
    out=$("$un/$p" --version) || fail "$p --version"
    [ "${out##* }" = "$version" ] || fail "$p --version says '$out'"
  done
  cp "$root/tests/install/host.cpp" "$un/host/"
  # shellcheck disable=SC2046
  c++ -std=c++17 -Wno-deprecated-declarations -o "$un/host/host" "$un/host/host.cpp" \
    $(PKG_CONFIG_PATH="$un/usr/lib/$ma/pkgconfig" pkg-config --cflags --libs libVEKGUI) || fail "host with pkg-config"
  [ "$("$un/host/host" --version)" = "vek-install-host constructed ok" ] || fail "the host against the unpacked -dev"
  step "passed, unpacked only ($(echo "$debs" | wc -w) packages)"
  if $own_work; then
    rm -rf "$work"
  fi
  exit 0
fi

# 4. The throwaway root: this machine's root under an overlay, so the
# packages' dependencies are there, and every change lands in $work/upper.
step "install, host, reinstall, purge in a throwaway root"
rm -rf "$work/upper" "$work/ovl" "$work/root" "$work/host"
mkdir -p "$work/upper" "$work/ovl" "$work/root" "$work/host"
cp "$root/tests/install/host.cpp" "$root/tests/install/CMakeLists.txt" "$work/host/"
cat >"$work/host/inside.sh" <<'INSIDE'
set -eu
version=$1
fail() { echo "package-test: FAIL (inside): $*" >&2; exit 1; }
quiet() { # LOG COMMAND...: runs COMMAND, shows LOG only when it fails
  l=$1; shift
  "$@" >"$l" 2>&1 || { cat "$l"; return 1; }
}
cd /mnt/debs
quiet /tmp/dpkg.log dpkg -i ./*.deb || fail "dpkg -i"
# what the maintainer scripts did
[ -L /etc/systemd/system/multi-user.target.wants/vekd.service ] || fail "vekd.service not enabled"
[ -L /etc/systemd/system/dbus-org.vek.Student1.service ] || fail "the unit's bus alias not enabled"
getent group vekadmin >/dev/null || fail "no group vekadmin"
[ "$(stat -c '%a %U %G' /var/log/VEK)" = "2775 root vekadmin" ] || fail "/var/log/VEK is $(stat -c '%a %U %G' /var/log/VEK)"
[ "$(stat -c '%a %U %G' /var/log/VEK/libvek.log)" = "664 root vekadmin" ] ||
  fail "libvek.log is $(stat -c '%a %U %G' /var/log/VEK/libvek.log)"
quiet /tmp/logrotate.log logrotate --debug /etc/logrotate.d/vekd || fail "logrotate rejects its entry"
# one version everywhere
for p in /usr/libexec/vekd /usr/libexec/vekd-classroom /usr/share/LibVEKGUI/classroom/make-classroom-certs.sh; do
  out=$("$p" --version) || fail "$p --version"
  [ "${out##* }" = "$version" ] || fail "$p --version says '$out'"
  "$p" --help >/dev/null || fail "$p --help"
done
[ "$(pkg-config --modversion libVEKGUI)" = "$version" ] || fail "pkg-config says $(pkg-config --modversion libVEKGUI)"
[ "$(dpkg-query -W -f='${Version}' vekd)" = "$version" ] || fail "the package's version"
for page in vekd vekd-classroom make-classroom-certs; do
  man -w "$page" >/dev/null 2>&1 || fail "no manual page $page"
done
# a host built against the installed -dev package, both ways
mkdir -p /tmp/host && cd /tmp/host
cp /mnt/host.cpp /mnt/CMakeLists.txt .
export VEK_LOG_FILE=/tmp/host-vek.log
# shellcheck disable=SC2046
c++ -std=c++17 -Wno-deprecated-declarations -o host-pc host.cpp $(pkg-config --cflags --libs libVEKGUI) || fail "host with pkg-config"
[ "$(./host-pc --version)" = "vek-install-host constructed ok" ] || fail "host-pc --version"
text=$(LC_ALL=C.UTF-8 LANGUAGE=de ./host-pc --locale | sed -n 's/^text=//p')
[ "$text" = "Standardsymbol" ] || fail "the installed German catalogue is not used: '$text'"
quiet /tmp/cmake.log cmake -S . -B build -G Ninja || fail "host with find_package: configure"
quiet /tmp/cmake.log cmake --build build || fail "host with find_package: build"
[ "$(build/vek-install-host --version)" = "vek-install-host constructed ok" ] || fail "the find_package host"
cd / && rm -rf /tmp/host
# upgrade over itself
cd /mnt/debs
quiet /tmp/dpkg.log dpkg -i ./*.deb || fail "reinstall"
[ -L /etc/systemd/system/multi-user.target.wants/vekd.service ] || fail "vekd.service not enabled after reinstall"
# a policy the administrator saved stays after the purge
echo '<TabNavigation version="1"/>' >/etc/VEK/TabNavigation.xml
pkgs=$(for d in ./*.deb; do dpkg-deb -f "$d" Package; done)
# shellcheck disable=SC2086
quiet /tmp/dpkg.log dpkg --purge $pkgs || fail "purge"
[ -f /etc/VEK/TabNavigation.xml ] || fail "the purge took the administrator's policy"
rm -f /tmp/*.log
INSIDE
mkdir -p "$work/host/debs"
# shellcheck disable=SC2086
(cd "$work/src" && cp $debs "$work/host/debs/")
# In the overlay root: a script of $work/host, run as /mnt/SCRIPT ARGS.
in_root() {
  # shellcheck disable=SC2016
  unshare -m sh -eu -c '
    work=$1
    shift
    mount --make-rprivate /
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/ovl" "$work/root"
    mount -t proc proc "$work/root/proc"
    mount --rbind /dev "$work/root/dev"
    mount -t tmpfs tmpfs "$work/root/run"
    mount -t tmpfs tmpfs "$work/root/tmp"
    mount --bind "$work/host" "$work/root/mnt"
    exec chroot "$work/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root sh "/mnt/$@"
  ' sh "$work" "$@"
}
# what this machine's own runs may have left where the packages put their
# files goes first, so the purge is judged on a machine without them
cat >"$work/host/prepare.sh" <<'PREPARE'
rm -rf /etc/VEK /var/log/VEK
PREPARE
in_root prepare.sh || fail "preparing the throwaway root"
(cd "$work/upper" && find . -printf '%y %p\n' | LC_ALL=C sort) >"$work/before.txt"
if ! in_root inside.sh "$version"; then
  fail "in the throwaway root (see above)"
fi

# 5. What the purge left: every file or deletion ("c", a whiteout) that the
# upper layer gained must be machine state that dpkg, ldconfig, man-db or the
# kept group account for, or the administrator's policy.
step "what the purge left"
(cd "$work/upper" && find . -printf '%y %p\n' | LC_ALL=C sort) >"$work/after.txt"
left=$(LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt" | grep -v '^d ' | sed 's|^\(.\) \.|\1 |' |
  grep -Ev '^. (/var/lib/dpkg/|/var/log/dpkg\.log$|/var/log/apt/|/var/cache/(man|debconf|ldconfig)/|/etc/ld\.so\.cache$|/etc/(group|gshadow)-?$|/var/lib/systemd/deb-systemd-helper-(enabled|masked)/|/etc/VEK/TabNavigation\.xml$|/root/|/etc/\.pwd\.lock$)' || true)
if [ -n "$left" ]; then
  echo "$left" | sed 's/^/  /' >&2
  fail "the purge left these files"
fi
step "passed ($(echo "$debs" | wc -w) packages)"
# a folder of its own goes when all went well; on failure it stays to be looked at
if $own_work; then
  rm -rf "$work"
fi
