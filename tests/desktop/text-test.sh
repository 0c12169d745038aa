#!/usr/bin/env bash
# A tag as Windows taggers write it, its curly quotes and euro sign in the
# bytes 0x93, 0x94 and 0x80, drawn in the Tags panel: the same pixels as the
# same characters stored in UTF-8 in an attribute beside it, and not those of
# the Latin-1 control codes of those bytes.
#   text-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop import convert compare setfattr id3v2
start_desktop
start_a11y
export HOME="$work/home"
mkdir -p "$HOME"
tree() { /usr/bin/python3 "$here/editor_tree.py" "$@"; }

song="$work/song.mp3"
cp "$source/samples/02-untagged.mp3" "$song"
id3v2 -1 -t $'\x93Hello\x94 \x80' "$song"
setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$song"
# The expected characters, in UTF-8; and what the bytes would be as
# Latin-1, its control codes U+0093, U+0094 and U+0080.
setfattr -n user.Title -v $'CSTR\xe2\x80\x9cHello\xe2\x80\x9d \xe2\x82\xac\x00' "$song"
setfattr -n user.Album -v $'CSTR\xc2\x93Hello\xc2\x94 \xc2\x80\x00' "$song"

# The pointer away from the fields, whose frames show a hover.
xdotool mousemove 0 0
"$build/tracker-run" "$song" >"$work/editor.out" 2>"$work/editor.err" &
started $!
wait_window Pelkorin >/dev/null || { tail -n 5 "$work/editor.out" "$work/editor.err"; exit 1; }
wait_for "the Tags panel on the accessibility bus" 30 tree box "Tags Title" >/dev/null || exit 1

check "the Tags Title as a screen reader reads it" $'\u201cHello\u201d \u20ac' "$(tree text "Tags Title")"
for field in "Tags Title" "Attributes Title" "Attributes Album"; do
  if tree focused "$field"; then
    echo "FAILED: $field has the focus, whose frame and cursor would differ"
    fail=1
  fi
done

# Two screenshots in a row alike: the window has drawn what it holds.
settled() {
  import -window root -depth 8 "$work/screen.png"
  [ -e "$work/last.png" ] && compare -metric AE "$work/screen.png" "$work/last.png" null: 2>/dev/null
  local same=$?
  mv "$work/screen.png" "$work/last.png"
  return "$same"
}
wait_for "the window drawing its texts" 30 settled || exit 1

# Each field's left part, as wide as the narrower field less its right edge:
# the texts begin at the same place in each.
read -r tx ty tw th <<<"$(tree box "Tags Title")"
read -r ax ay aw ah <<<"$(tree box "Attributes Title")"
read -r lx ly _ _ <<<"$(tree box "Attributes Album")"
width=$(( (tw < aw ? tw : aw) - 4 ))
crop() { convert "$work/last.png" -crop "${width}x${th}+$1+$2" +repage "$work/$3.png"; }
crop "$tx" "$ty" tags
crop "$ax" "$ay" expected
crop "$lx" "$ly" controls
check "the fields are of one height" "$th" "$ah"
differing=$(compare -metric AE "$work/tags.png" "$work/expected.png" null: 2>&1 || true)
check "the tag's bytes drawn as the quotes and the euro sign" 0 "$differing"
differing=$(compare -metric AE "$work/tags.png" "$work/controls.png" null: 2>&1 || true)
if [ "${differing%%.*}" -gt 20 ] 2>/dev/null; then
  echo "ok: not drawn as Latin-1's control codes ($differing pixels differ)"
else
  echo "FAILED: the tag looks like Latin-1's control codes ($differing pixels differ)"
  fail=1
fi
if [ "$fail" != 0 ]; then
  for shot in last tags expected controls; do cp "$work/$shot.png" "$build/text-test-$shot.png"; done
  echo "screenshots: $build/text-test-*.png"
fi
exit $fail
