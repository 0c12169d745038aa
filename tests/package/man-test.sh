#!/usr/bin/env bash
# The manual pages say what the programs tell: the synopsis is the usage's
# word for word, each option the usage names has an entry of its own (so do
# --help and --version, which it does not name), and --version tells the
# project's version. man reads the pages without a warning.
#   man-test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
if ! command -v man >/dev/null; then
  echo "SKIP: man is not installed"
  exit 77
fi
fail=0
check() {
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; fail=1; fi
}

# A page's section as plain words: the font escapes and the macros' names
# left out, "\-" a dash, runs of blanks one space; one line a line.
section() {
  sed -n "/^\\.SH $2\$/,/^\\.SH /p" "$1" | sed -e '1d;$d' -e '/^\.\(nf\|fi\|TP\|PP\)$/d' \
    -e 's/^\.[A-Z]* //' -e 's/\\f[BIR]//g' -e 's/\\-/-/g' -e 's/"//g' -e 's/  */ /g' \
    -e 's/^ //' -e 's/ $//'
}
# The usage's synopsis (its first lines, up to the help text) as the same
# plain words, without "usage:" and its indent: one line a form of the
# command, its continued lines joined to it.
plain_usage() {
  sed -n '1p;2,${/^ /!q;p}' | sed -e 's/^usage: //' -e 's/^  *//' -e 's/  */ /g' | forms "$1"
}
# Lines that do not start with the program's name continue the line before.
forms() {
  awk -v p="$1" 'NR > 1 && $0 !~ "^" p " " { last = last " " $0; next }
    { if (NR > 1) print last; last = $0 }
    END { print last }'
}
options_of() { grep -o -- '--[a-z-]*' | sort -u | paste -sd' '; }
# The heads of a page's entries (the line after each .TP), as plain words.
entries() { sed -n '/^\.TP$/{n;p}' "$1" | sed -e 's/^\.[A-Z]* //' -e 's/\\-/-/g' -e 's/\\f[BIR]//g'; }

for program in tracker-run pelkorin-history; do
  page="$source/man/$program.1"
  usage=$("$build/$program" --help 2>&1)
  synopsis=$(section "$page" SYNOPSIS | forms "$program")
  check "$program(1): the synopsis is the usage" "$(plain_usage "$program" <<<"$usage")" "$synopsis"
  check "$program(1): an entry for each option, and for --help and --version" \
    "$(printf -- '%s\n--help\n--version\n' "$usage" | options_of)" "$(entries "$page" | options_of)"
  check "$program --version" "$program $version" "$("$build/$program" --version)"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  check "man reads $program(1) without a warning" "" "$warnings"
done
exit $fail
