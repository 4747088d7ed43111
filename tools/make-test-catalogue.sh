#!/bin/sh
# Builds the test catalogue: every text the library translates, with the
# translation "«text»", so tests can tell a translated text from its key.
# usage: tools/make-test-catalogue.sh OUT.mo SOURCE...
#        tools/make-test-catalogue.sh --help
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; exit 0 ;;
esac
out=$1; shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
xgettext --from-code=UTF-8 --language=C++ --keyword=Translate --keyword=N_ --no-wrap \
  --package-name=libVEKGUI -o "$tmp/t.pot" "$@"
msgen --no-wrap "$tmp/t.pot" -o "$tmp/en.po"
sed -e 's/charset=CHARSET/charset=UTF-8/' \
    -e 's/^"PO-Revision-Date: .*"$/"PO-Revision-Date: 2026-01-01 00:00+0000\\n"/' \
    -e 's/^"Last-Translator: .*"$/"Last-Translator: tests\\n"/' \
    -e 's/^"Language-Team: .*"$/"Language-Team: tests\\n"/' \
    -e 's/^"Language: .*"$/"Language: xx\\n"/' \
    -e 's/^"Plural-Forms: .*"$/"Plural-Forms: nplurals=2; plural=(n != 1);\\n"/' \
    -e 's/^msgstr "\(..*\)"$/msgstr "«\1»"/' "$tmp/en.po" > "$tmp/xx.po"
msgfmt --check -o "$out" "$tmp/xx.po"
