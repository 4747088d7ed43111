#!/bin/sh
# Makes the certificates of one classroom: a CA, the broker's certificate,
# the teacher's and one per student. Every client's name is its certificate's
# common name, which the broker takes as its identity.
#
#   tools/make-classroom-certs.sh DIR BROKER-HOST TEACHER STUDENT...
#   tools/make-classroom-certs.sh --revoke DIR NAME...
#
# DIR receives ca.crt/ca.key, broker.crt/broker.key and NAME.crt/NAME.key per
# client. Keys are EC P-256 and readable by their owner only. BROKER-HOST is
# the name or address clients connect to (it goes into subjectAltName; several
# separated by commas).
# An existing CA in DIR is reused, so students can be added later.
# DIR also keeps the CA's list of revoked certificates (ca.db/) and the
# revocation list the broker reads (ca.crl), made again on every run.
# --revoke adds the certificates DIR/NAME.crt to it (a lost or replaced
# machine); copy ca.crl to the broker and restart it. At the end it lists
# the files it made and where they are.
#
#   tools/make-classroom-certs.sh --help      this text
#   tools/make-classroom-certs.sh --version   the release it belongs to
set -eu

# The installed copy carries the release; the tree's reads it from CMakeLists.txt.
version='@PROJECT_VERSION@'
case $version in
  @*) version=$(sed -n 's/^project(LibVEKGUI VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt" 2>/dev/null) ;;
esac

usage() {
  echo "usage: $0 DIR BROKER-HOST TEACHER STUDENT..."
  echo "       $0 --revoke DIR NAME..."
}
case "${1:-}" in
  --version) echo "make-classroom-certs $version"; exit 0 ;;
  -h|--help) sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; exit 0 ;;
esac
revoke=""
if [ "${1:-}" = "--revoke" ]; then
  revoke=yes
  shift
  if [ $# -lt 2 ]; then
    usage >&2
    exit 2
  fi
elif [ $# -lt 3 ]; then
  usage >&2
  exit 2
fi
days=${VEK_CERT_DAYS:-825}

# The CA's own records for openssl ca: which certificates are revoked.
ca_config() {
  mkdir -p "$dir/ca.db"
  [ -f "$dir/ca.db/index.txt" ] || : >"$dir/ca.db/index.txt"
  [ -f "$dir/ca.db/crlnumber" ] || echo 01 >"$dir/ca.db/crlnumber"
  cat >"$dir/ca.db/openssl.cnf" <<CNF
[ ca ]
default_ca = classroom
[ classroom ]
database = $dir/ca.db/index.txt
crlnumber = $dir/ca.db/crlnumber
default_md = sha256
default_crl_days = $days
CNF
}
make_crl() {
  openssl ca -batch -config "$dir/ca.db/openssl.cnf" -cert "$dir/ca.crt" -keyfile "$dir/ca.key" -gencrl \
    -out "$dir/ca.crl" 2>/dev/null
  chmod 644 "$dir/ca.crl"
}

if [ -n "$revoke" ]; then
  dir=$1
  shift
  if [ ! -f "$dir/ca.crt" ] || [ ! -f "$dir/ca.key" ]; then
    echo "$0: no CA in $dir" >&2
    exit 1
  fi
  umask 077
  ca_config
  for name in "$@"; do
    if [ ! -f "$dir/$name.crt" ]; then
      echo "$0: no certificate $dir/$name.crt" >&2
      exit 1
    fi
    if ! out=$(openssl ca -batch -config "$dir/ca.db/openssl.cnf" -cert "$dir/ca.crt" -keyfile "$dir/ca.key" \
        -revoke "$dir/$name.crt" 2>&1); then
      case "$out" in
        *"Already revoked"*) ;;
        *) echo "$0: cannot revoke $name: $out" >&2; exit 1 ;;
      esac
    fi
    echo "revoked $name"
  done
  make_crl
  echo "wrote $dir/ca.crl: copy it to the broker and restart the broker"
  exit 0
fi

dir=$1; host=$2; teacher=$3
shift 3

valid_name() {
  case "$1" in
    ''|*[!A-Za-z0-9._-]*|.*) return 1 ;;
  esac
  [ ${#1} -le 64 ]
}
for name in "$teacher" "$@"; do
  if ! valid_name "$name"; then
    echo "$0: bad client name '$name' (letters, digits, '.', '_', '-'; at most 64; not starting with '.')" >&2
    exit 2
  fi
done
for name in "$@"; do
  if [ "$name" = "$teacher" ] || [ "$name" = broker ] || [ "$name" = ca ]; then
    echo "$0: a student cannot be called '$name'" >&2
    exit 2
  fi
done

mkdir -p "$dir"
umask 077
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vek-certs.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

newkey() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
  chmod 600 "$1"
}

ca_made="kept (it was there)"
if [ ! -f "$dir/ca.crt" ] || [ ! -f "$dir/ca.key" ]; then
  ca_made="made"
  newkey "$dir/ca.key"
  openssl req -x509 -new -key "$dir/ca.key" -sha256 -days "$days" -subj "/CN=VEK classroom CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$dir/ca.crt" 2>/dev/null
fi

# sign NAME EXTENSIONS
sign() {
  newkey "$dir/$1.key"
  openssl req -new -key "$dir/$1.key" -subj "/CN=$1" -out "$tmp/$1.csr" 2>/dev/null
  printf '%s\n' "$2" >"$tmp/$1.ext"
  openssl x509 -req -in "$tmp/$1.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
    -CAserial "$tmp/ca.srl" -days "$days" -sha256 -extfile "$tmp/$1.ext" -out "$dir/$1.crt" 2>/dev/null
  chmod 644 "$dir/$1.crt"
}

san=""
for h in $(printf '%s' "$host" | tr ',' ' '); do
  case "$h" in
    *[!0-9.]*) san="$san${san:+,}DNS:$h" ;;
    *) san="$san${san:+,}IP:$h" ;;
  esac
done
sign broker "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$san"
for name in "$teacher" "$@"; do
  sign "$name" "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=clientAuth"
done
chmod 644 "$dir/ca.crt"
# an empty list at first: the broker's configuration names it from the start
ca_config
make_crl

# what was made, and where
where=$(cd "$dir" && pwd)
echo "classroom certificates in $where:"
echo "  ca.crt ca.key: the classroom CA, $ca_made; ca.key stays with whoever adds students"
echo "  ca.crl: the CA's list of revoked certificates, which the broker reads"
echo "  broker.crt broker.key: the broker, for $host"
echo "  $teacher.crt $teacher.key: the teacher"
for name in "$@"; do
  echo "  $name.crt $name.key: a student"
done
echo "each client gets ca.crt and its own pair; the keys (mode 0600) are readable by their owner only"
