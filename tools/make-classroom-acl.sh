#!/bin/sh
# Writes the broker's access rules of one classroom to stdout, from the
# template data/classroom/acl.in beside this script's tree (or $VEK_ACL_TEMPLATE).
#
#   tools/make-classroom-acl.sh ROOM TEACHER STUDENT... >acl
#
# A student added later needs the rules written again and the broker told
# (kill -HUP reloads them).
set -eu

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  echo "usage: $0 ROOM TEACHER STUDENT..."
  exit 0
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 ROOM TEACHER STUDENT..." >&2
  exit 2
fi
here=$(dirname "$0")
template=${VEK_ACL_TEMPLATE:-}
if [ -z "$template" ]; then
  for t in "$here/../data/classroom/acl.in" "$here/acl.in"; do
    [ -f "$t" ] && template=$t && break
  done
fi
if [ -z "$template" ] || [ ! -f "$template" ]; then
  echo "$0: cannot find acl.in (set VEK_ACL_TEMPLATE)" >&2
  exit 1
fi
room=$1; teacher=$2
shift 2
valid_name() {
  case "$1" in
    ''|*[!A-Za-z0-9._-]*|.*) return 1 ;;
  esac
  [ ${#1} -le 64 ]
}
for name in "$room" "$teacher" "$@"; do
  if ! valid_name "$name"; then
    echo "$0: bad name '$name' (letters, digits, '.', '_', '-'; at most 64; not starting with '.')" >&2
    exit 2
  fi
done

# The template's first paragraph explains it and is left out; the paragraph
# whose rules hold @STUDENT@ is written once per student.
echo "# Access rules of classroom $room, made by make-classroom-acl.sh."
echo
awk -v room="$room" -v teacher="$teacher" -v students="$*" '
  function put(text) { gsub(/@ROOM@/, room, text); gsub(/@TEACHER@/, teacher, text); return text }
  BEGIN { n = split(students, names, " "); intro = 1 }
  intro && /^[[:space:]]*$/ { intro = 0; next }
  intro { next }
  /^[[:space:]]*$/ { flush(); print; next }
  { block = block $0 "\n"; if ($0 !~ /^#/ && $0 ~ /@STUDENT@/) isStudent = 1 }
  END { flush() }
  function flush(   i, text) {
    if (block == "") return
    if (isStudent) {
      for (i = 1; i <= n; i++) { text = block; gsub(/@STUDENT@/, names[i], text); printf "%s", put(text); if (i < n) print "" }
    } else {
      printf "%s", put(block)
    }
    block = ""; isStudent = 0
  }
' "$template"
