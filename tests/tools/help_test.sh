#!/bin/sh
# Every script in tools/ answers --help (and -h) with its usage on stdout,
# nothing on stderr and exit status 0, without starting anything: the
# programs a script would run next are stand-ins here that note each call.
# The demo's usage names all its modes and options, and it refuses a job
# count that is no number.
#   help_test.sh TOOLS-DIR
set -u
tools=$(cd "${1:?usage: help_test.sh TOOLS-DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vek-help-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for p in apt-get sudo cmake ninja dpkg-query xvfb-run unshare openssl mount dbus-daemon mosquitto \
         xgettext msgen msgfmt ctest clang++; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 0\n' "$p" "$work" >"$work/bin/$p"
  chmod +x "$work/bin/$p"
done
PATH="$work/bin:$PATH"
export PATH

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

count=0
for script in "$tools"/*.sh; do
  name=$(basename "$script")
  count=$((count + 1))
  for flag in --help -h; do
    rm -f "$work/calls"
    (cd "$work" && timeout 20 sh "$script" "$flag" >"$work/out" 2>"$work/err")
    status=$?
    [ "$status" -eq 0 ] || fail "$name $flag exits $status"
    [ -s "$work/err" ] && fail "$name $flag writes to stderr: $(head -c 300 "$work/err")"
    grep -q "tools/$name" "$work/out" || fail "$name $flag does not show how to call tools/$name"
    [ -e "$work/calls" ] && fail "$name $flag started: $(cat "$work/calls")"
  done
done
[ "$count" -gt 0 ] || fail "no scripts in $tools"

sh "$tools/demo.sh" --help >"$work/demo-usage"
for word in admin controller about add-application search search-remote edit-icon classroom service \
            --deny --page --lang --out -j VEK_JOBS --help; do
  grep -q -- "$word" "$work/demo-usage" || fail "the demo's usage does not mention $word"
done
# --help wins wherever it stands; a bad job count is refused before anything runs
for args in "admin --help" "classroom --help" "service --help" "-j 3 --help"; do
  rm -f "$work/calls"
  # shellcheck disable=SC2086
  sh "$tools/demo.sh" $args >/dev/null 2>"$work/err" || fail "demo.sh $args exits $?"
  [ -e "$work/calls" ] && fail "demo.sh $args started: $(cat "$work/calls")"
done
for args in "-j x" "-j 0" "-j" "--no-such-option" "no-such-mode"; do
  rm -f "$work/calls"
  # shellcheck disable=SC2086
  sh "$tools/demo.sh" $args >/dev/null 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "demo.sh $args exits $status, not 2"
  [ -s "$work/err" ] || fail "demo.sh $args says nothing on stderr"
  [ -e "$work/calls" ] && fail "demo.sh $args started: $(cat "$work/calls")"
done

[ "$failures" -eq 0 ] || exit 1
echo "all $count scripts answer --help"
