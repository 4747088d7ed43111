#!/bin/sh
# The classroom demo (tools/demo.sh classroom): a private Mosquitto on the
# loopback with freshly made certificates, a few student agents, each in a
# mount namespace of its own with a private /etc/VEK and a small made-up
# program tree under /opt/school-apps, and the teacher's Classroom window
# listing them (with --search: the shell controller's Add Application window
# searching them). Nothing outside a temporary folder is touched, and
# everything started here is stopped by its pid.
#
# First the teacher acts, as text: it deploys its launcher policy and lock
# schedule to every student, locks one (the demo's agents run without vekd
# and only report the lock: --pretend-lock) and prints the students' states.
#
# usage: tools/classroom-demo.sh [--search] [--out DIR] [-j N]
#        tools/classroom-demo.sh --help
#   --search   the teacher's remote search instead of the Classroom window
#   --out DIR  where the screenshots go when there is no display
#   -j N       build with N jobs (also VEK_JOBS=N; default: every processor)
#
# With $DISPLAY the window opens there (for the search: press Search; the
# path is filled in). Without one it draws on a virtual X server and writes
# into DIR (--out DIR, else $VEK_SCREENSHOT_DIR, else a new temporary folder),
# and says where: classroom-window.png and classroom-window-de.png, the list
# with one student locked from the window and one gone offline (in English
# and in German), or classroom.png, the remote search's results. At the end
# of a search it lists the files of the teacher's private /etc/VEK that
# changed. VEK_BUILD_DIR chooses the build folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; }
outdir="${VEK_SCREENSHOT_DIR:-}"
jobs=${VEK_JOBS:-}
search=""
[ "${1:-}" = classroom ] && shift
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --search) search=1; shift ;;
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

"$root/tools/install-deps.sh"
build="${VEK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target vek-classroom-demo vek-classroom-act vekd-classroom vek_data_images

work=$(mktemp -d "${TMPDIR:-/tmp}/vek-classroom.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

room=room101
students="anna-pc ben-pc cleo-pc dan-pc"
"$root/tools/make-classroom-certs.sh" "$work/certs" 127.0.0.1 teacher $students

# a free port on the loopback
port=""
for try in 1 2 3 4 5 6 7 8 9 10; do
  candidate=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000 ))
  if ! ss -Hltn "sport = :$candidate" | grep -q .; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port found" >&2; exit 1; }

# the broker, running as ourselves
mkdir -p "$work/broker"
cp "$work/certs/ca.crt" "$work/certs/ca.crl" "$work/certs/broker.crt" "$work/certs/broker.key" "$work/broker/"
# shellcheck disable=SC2086
"$root/tools/make-classroom-acl.sh" "$room" teacher $students >"$work/broker/acl"
cp "$root/data/classroom/dynamic-security.json" "$work/broker/"
dynsec=$(ls /usr/lib/*/mosquitto_dynamic_security.so 2>/dev/null | head -n 1)
[ -n "$dynsec" ] || { echo "Mosquitto's dynamic security plugin is missing" >&2; exit 1; }
sed -e "s|@DIR@|$work/broker|g" -e "s|@ADDRESS@|127.0.0.1|g" -e "s|@PORT@|$port|g" -e "s|@DYNSEC_PLUGIN@|$dynsec|g" \
  "$root/data/classroom/mosquitto.conf.in" >"$work/broker/mosquitto.conf"
echo "user $(id -un)" >>"$work/broker/mosquitto.conf"
mosquitto -c "$work/broker/mosquitto.conf" >"$work/broker/log" 2>&1 &
pids="$pids $!"
for i in $(seq 50); do
  ss -Hltn "sport = :$port" | grep -q . && break
  sleep 0.1
done

if [ "$(id -u)" -eq 0 ]; then ns="unshare --mount"; else ns="unshare --user --map-root-user --mount"; fi
if [ ! -d /etc/VEK ]; then
  if [ "$(id -u)" -eq 0 ]; then mkdir -p /etc/VEK; else sudo mkdir -p /etc/VEK; fi
fi

settings() { # NAME [extra lines]
  printf '[Classroom]\nBrokerHost=127.0.0.1\nBrokerPort=%s\nRoom=%s\nName=%s\n' "$port" "$room" "$1"
  printf 'CAFile=/etc/VEK/classroom/ca.crt\nCertFile=/etc/VEK/classroom/%s.crt\nKeyFile=/etc/VEK/classroom/%s.key\n' "$1" "$1"
  shift
  for line in "$@"; do printf '%s\n' "$line"; done
}

# each student: a private /etc/VEK with its settings and certificate, and its own programs
cat >"$work/student.sh" <<'EOF'
set -eu
mount --make-rprivate /
mount -t tmpfs -o mode=0755 tmpfs /etc/VEK
cp -R "$STAGE"/. /etc/VEK/
chmod 600 /etc/VEK/classroom/*.key
mount -t tmpfs -o mode=0755 tmpfs /opt
cp -R "$STAGE/../apps" /opt/school-apps
exec "$AGENT" --pretend-lock
EOF
n=0
for s in $students; do
  n=$((n + 1))
  stage="$work/$s/etc-vek"
  mkdir -p "$stage/classroom" "$work/$s/apps/bin" "$work/$s/apps/share"
  cp "$work/certs/ca.crt" "$work/certs/$s.crt" "$work/certs/$s.key" "$stage/classroom/"
  settings "$s" "Group=7b" "LoginName=pupil$n" >"$stage/ClassroomStudent.conf"
  # the made-up programs: one everybody has, one of each machine's own
  for p in atlas "quiz-$n"; do
    printf '#!/bin/sh\necho %s\n' "$p" >"$work/$s/apps/bin/$p"
    chmod 755 "$work/$s/apps/bin/$p"
  done
  printf '[Desktop Entry]\nType=Application\nName=Geometry (%s)\nExec=/opt/school-apps/bin/quiz-%s\n' "$s" "$n" \
    >"$work/$s/apps/share/quiz.desktop"
  STAGE="$stage" AGENT="$build/service/classroom/vekd-classroom" VEK_LOG_FILE="$work/$s/vek.log" \
    $ns sh "$work/student.sh" >"$work/$s/out" 2>&1 &
  pids="$pids $!"
  eval "pid_$n=$!"
done

# the teacher: the shell controller's private /etc/VEK
stage="$work/teacher/etc-vek"
mkdir -p "$stage/classroom" "$work/teacher/home"
cp "$root/data/DefaultConfig.xml" "$root/data/ThemeSetting.xml" "$stage/"
# the teacher's own settings, which the Classroom window deploys
cp "$root/data/samples/TabNavigation.xml" "$root/data/samples/LockSchedule.xml" "$stage/"
cp -R "$root/data/theme" "$build/data/image" "$build/data/icons" "$stage/"
cp "$work/certs/ca.crt" "$work/certs/teacher.crt" "$work/certs/teacher.key" "$stage/classroom/"
settings teacher "SearchTimeout=10" >"$stage/ClassroomTeacher.conf"
cat >"$work/teacher.sh" <<'EOF'
set -eu
mount --make-rprivate /
mount -t tmpfs -o mode=0755 tmpfs /etc/VEK
cp -R "$STAGE"/. /etc/VEK/
chmod 600 /etc/VEK/classroom/*.key
[ "${ACT:-}" ] && exec "$ACT" "$@"
status=0
"$DEMO" /opt/school-apps "$@" || status=$?
sh "$TOOLS/changed-files.sh" "$STAGE" /etc/VEK >"$CHANGES" || true
exit "$status"
EOF
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export STAGE="$stage" DEMO="$build/tools/vek-classroom-demo" TOOLS="$root/tools" CHANGES="$work/changes"
# what the teacher's window saved, said last
changes() { [ -s "$CHANGES" ] && cat "$CHANGES"; return 0; }
export VEK_LOG_FILE="$work/teacher/vek.log" HOME="$work/teacher/home"

echo "classroom $room: broker on 127.0.0.1:$port, students: $students"
status=0
# shellcheck disable=SC2086
ACT="$build/tools/vek-classroom-act" $ns sh "$work/teacher.sh" 4 ben-pc || {
  echo "the teacher's actions failed; teacher's log:" >&2
  cat "$work/teacher/vek.log" >&2 2>/dev/null || true
  exit 1
}
if [ -z "$search" ]; then
  if [ -n "${DISPLAY:-}" ]; then
    # shellcheck disable=SC2086
    $ns sh "$work/teacher.sh" --window || status=$?
    exit "$status"
  fi
  if [ -n "$outdir" ]; then mkdir -p "$outdir"; else outdir=$(mktemp -d "${TMPDIR:-/tmp}/vek-screenshots.XXXXXX"); fi
  outdir=$(cd "$outdir" && pwd)
  # German from the catalogue just built, beside the language's other catalogues
  cmake --build "$build" --target vek_catalogues >/dev/null
  localedir=$(sed -n 's/^VEK_LOCALE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
  cat >"$work/german.sh" <<'EOF'
set -eu
messages="$VEK_LOCALE_DIR"de/LC_MESSAGES
mkdir -p "$VEK_WORK/messages"
[ -d "$messages" ] && cp -R "$messages/." "$VEK_WORK/messages/"
if [ ! -d "$messages" ]; then
  mount -t tmpfs -o mode=0755 tmpfs "$VEK_LOCALE_DIR"
  mkdir -p "$messages"
fi
mount -t tmpfs -o mode=0755 tmpfs "$messages"
cp -R "$VEK_WORK/messages/." "$messages/"
cp "$VEK_CATALOGUE" "$messages/"
exec sh "$VEK_WORK/teacher.sh" "$@"
EOF
  # each picture: the teacher's settings deployed and ben-pc locked from the
  # window, then another student's agent stopped
  for shot in en:dan-pc:4 de:cleo-pc:3; do
    lang=${shot%%:*}; rest=${shot#*:}; gone=${rest%%:*}; n=${rest#*:}
    eval "pid=\$pid_$n"
    file="$outdir/classroom-window.png"
    script="$work/teacher.sh"
    if [ "$lang" = de ]; then
      file="$outdir/classroom-window-de.png"
      script="$work/german.sh"
    fi
    # shellcheck disable=SC2086
    VEK_WORK="$work" VEK_LOCALE_DIR="$localedir" VEK_CATALOGUE="$build/po/locale/de/LC_MESSAGES/libVEKGUI.mo" \
      LANGUAGE="$lang" LC_ALL=C.UTF-8 \
      xvfb-run -a -s "-screen 0 1280x1024x24" $ns sh "$script" --window --deploy --lock ben-pc --stop "$gone:$pid" \
      --screenshot "$file" || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$file" ]; then
      echo "demo failed (status $status); teacher's log:" >&2
      cat "$work/teacher/vek.log" >&2 2>/dev/null || true
      exit 1
    fi
  done
  echo "no display: the Classroom window, ben-pc locked and a student gone offline, in $outdir:"
  echo "  classroom-window.png classroom-window-de.png"
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  if [ -n "$outdir" ]; then mkdir -p "$outdir"; else outdir=$(mktemp -d "${TMPDIR:-/tmp}/vek-screenshots.XXXXXX"); fi
  outdir=$(cd "$outdir" && pwd)
  shot="$outdir/classroom.png"
  # shellcheck disable=SC2086
  xvfb-run -a -s "-screen 0 1280x1024x24" $ns sh "$work/teacher.sh" --screenshot "$shot" || status=$?
  if [ "$status" -eq 0 ] && [ -s "$shot" ]; then
    echo "no display: screenshot of the remote search's results written to $shot"
    changes
  else
    echo "demo failed (status $status); teacher's log:" >&2
    cat "$work/teacher/vek.log" >&2 2>/dev/null || true
    changes
    exit 1
  fi
else
  echo "search path on the students: /opt/school-apps"
  # shellcheck disable=SC2086
  $ns sh "$work/teacher.sh" || status=$?
  changes
  exit "$status"
fi
