#!/usr/bin/env bash
# Real keys and mouse on the editor (Xvfb, openbox, xdotool, a second
# program's window), with the widgets found over AT-SPI: modifier keys
# across focus changes, byte-exact typing into Latin-1 texts, letters typed
# into a tag as every reader reads them, undo in a mixed text, a keystroke
# during a long ALL batch, the About alert above its window, and Return on
# a button.
#   input-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
py=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop setxkbmap lame setfattr getfattr
# The editor and its peers are started again and again: end whichever run.
input_cleanup() {
  for pid in ${editor:-} ${other:-} ${grabber:-} ${reader:-}; do
    kill "$pid" 2>/dev/null || true
  done
  cleanup
}
trap input_cleanup EXIT

# The visible top-level window whose title is exactly $1.
window_named() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}
start_desktop
start_a11y

widget() { "$py" "$here/editor_tree.py" "$@" 2>/dev/null; }
click_on() {  # click_on NAME [right]: the middle of a widget, or near its right end
  local x y w
  read -r x y w < <(widget where "$1") || { echo "FAILED: no widget '$1'"; fail=1; return 1; }
  [ "${2:-}" = right ] && x=$((x + w / 2 - 4))
  xdotool mousemove "$x" "$y" click 1
}
text_is() { [ "$(widget text "$1")" = "$2" ]; }
# A click reaches the program only once openbox, which holds every press
# on a window for its click-to-focus, lets it through; a key sent
# meanwhile overtakes it and goes to the widget that had the focus before.
# So keys wait until the clicked widget has the focus, in a window that has
# the input focus.
has_keys() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$win" ] && widget focused "$1"; }
wait_keys() { poll 30 has_keys "$1" || { echo "FAILED: '$1' did not take the focus"; fail=1; }; }
labels_have() { widget labels | grep -qx -- "$1"; }
tag_field() { tail -c 128 "$1" | head -c $((33 + 30 * $2)) | tail -c 30 | od -An -tx1 | tr -d ' \n'; }
attr_hex() { getfattr --only-values -e hex -n "user.$2" "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
field_hex() { local h; h=$(hex "$1"); printf '%s00' "$h"; for _ in $(seq $((29 - ${#h} / 2))); do printf 20; done; }

# start_editor FILE...: tracker-run on the files, its standard output read
# by "$work/reader" (a reader that stops while $work/hold exists).
start_editor() {
  rm -f "$work/hold"
  ( "$build/tracker-run" "$@" 2>"$work/editor.err" | "$py" -c '
import os, sys, time
hold, out = sys.argv[1], open(sys.argv[2], "ab", buffering=0)
while True:
    while os.path.exists(hold):
        time.sleep(0.02)
    chunk = os.read(0, 4096)
    if not chunk:
        break
    out.write(chunk)
' "$work/hold" "$work/editor.out" ) &
  editor=$!
  win=""
  poll 60 eval 'win=$(window_named Pelkorin); [ -n "$win" ]' || { echo "FAILED: no editor window"; exit 1; }
  poll 60 widget where "Tags Artist" >/dev/null || { echo "FAILED: the editor is not on the accessibility bus"; exit 1; }
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
stop_editor() {
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key alt+F4 2>/dev/null || true
  poll 60 eval '! kill -0 "$editor" 2>/dev/null' || kill "$editor" 2>/dev/null || true
  wait "$editor" 2>/dev/null || true
  editor=""
}

# Fixtures: lame writes the ID3v1 texts in Latin-1; an attribute in Latin-1.
head -c 8000 /dev/zero >"$work/silence.raw"
song() {  # song FILE TITLE ARTIST
  lame --quiet -r -s 8 --bitwidth 16 -m m -b 8 --id3v1-only --tt "$2" --ta "$3" "$work/silence.raw" "$1" 2>/dev/null
  setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$1"
}
song "$work/a.mp3" "First" "Åsa Nyström"
song "$work/b.mp3" "Second" "Bo"
song "$work/c.mp3" "Third" "Cy"
for f in a b c; do setfattr -n user.Artist -v 0x43535452$(hex "M$(printf '\374')ller")00 "$work/$f.mp3"; done
check "lame wrote Latin-1" "$(hex "$(printf '\305sa Nystr\366m')")" "$(tag_field "$work/a.mp3" 1 | cut -c1-22)"

env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON "$build/tests/drag-source" "$work/c.mp3" >"$work/other.out" 2>&1 &
other=$!
poll 60 eval '[ -n "$(window_named drag-source)" ]' || { echo "FAILED: no second window"; exit 1; }

# A layout with é and € on its keys (AltGr+e, AltGr+5): xdotool would
# otherwise remap a key for each, a change the program may see too late.
setxkbmap -layout us -variant intl
start_editor "$work/a.mp3" "$work/b.mp3" "$work/c.mp3"
sums() { md5sum "$work"/[abc].mp3; getfattr -d -e hex "$work"/[abc].mp3 2>/dev/null; }

# Real typing into a Latin-1 tag text and a Latin-1 attribute, with one
# character deleted in the middle; a character with no Latin-1 byte is left out.
click_on "Tags Artist" right
wait_keys "Tags Artist"
xdotool key End type ' jré'
xdotool key Left Left Left Left Left Left BackSpace
click_on "Attributes Artist" right
wait_keys "Attributes Artist"
xdotool key End type 'x€'
poll 30 text_is "Attributes Artist" "Müllerx" || true
check "the tag field shows what was typed" "Åsa Nystöm jré" "$(widget text "Tags Artist")"
check "the attribute field shows what was typed" "Müllerx" "$(widget text "Attributes Artist")"
click_on Save
typed_tag=$(field_hex "$(printf '\305sa Nyst\366m jr\351')")
poll 30 eval '[ "$(tag_field "$work/a.mp3" 1)" = "$typed_tag" ]' || true
check "typing kept the tag's Latin-1 bytes" "$typed_tag" "$(tag_field "$work/a.mp3" 1)"
check "typing kept the attribute's Latin-1 bytes" "43535452$(hex "M$(printf '\374')llerx")00" "$(attr_hex "$work/a.mp3" Artist)"

# Alt+Tab away (Alt is released in the other window) and back by a click on
# the title bar: ALL mode is off, so one click copies one field.
before=$(sums)
xdotool keydown alt sleep 0.2 key Tab sleep 0.2 keyup alt
poll 30 eval '[ "$(xdotool getactivewindow)" != "$win" ]' || echo "note: Alt+Tab kept the editor active"
eval "$(xdotool getwindowgeometry --shell "$win" | sed 's/^/W_/')"
xdotool mousemove $((W_X + W_WIDTH / 2)) $((W_Y - 10)) click 1
poll 30 eval '[ "$(xdotool getactivewindow)" = "$win" ]' || xdotool windowactivate --sync "$win"
click_on "Copy Artist to the left"
poll 30 text_is "Tags Artist" "Müllerx" || true
check "after Alt+Tab one click copies one field" "Müllerx" "$(widget text "Tags Artist")"
check "and changes no file" "$before" "$(sums)"
# Shift held: ALL mode, the click copies into every file. Shift is let go
# once the copy is seen: its release would overtake a click held up.
xdotool keydown shift
click_on "Copy Artist to the left"
muller=$(field_hex "M$(printf '\374')ller")
poll 60 eval '[ "$(tag_field "$work/c.mp3" 1)" = "$muller" ]' || true
xdotool keyup shift
check "Shift and a click copy in every file" "$muller $muller" "$(tag_field "$work/b.mp3" 1) $(tag_field "$work/c.mp3" 1)"
poll 30 text_is "Tags Title" "Third" || true
# Released, ALL mode is off again: one click, no file changed.
before=$(sums)
click_on "Copy Title to the left"
poll 30 text_is "Tags Title" "" || true
check "after Shift a click copies one field" "" "$(widget text "Tags Title")"
check "and changes no file" "$before" "$(sums)"

# The About alert: transient for the editor and above it when the editor is
# clicked; that click is handled after "Oki". A Shift released in the alert
# is not lost.
xdotool keydown shift
click_on About
alert=0
poll 30 eval 'alert=$(xprop -root _NET_ACTIVE_WINDOW | sed "s/.*# //"); [ $((alert)) -ne 0 ] && [ $((alert)) -ne $((win)) ]' || true
xdotool keyup shift
check "the alert is transient for the editor" "$((win))" "$(( $(xprop -id "$alert" WM_TRANSIENT_FOR | sed 's/.*# //') ))"
click_on Prev
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr ',' '\n' | while read -r w; do echo $((w)); done | grep -x -e "$((win))" -e "$((alert))" | tr '\n' ' '; }
check "the alert stays above the editor" "$((win)) $((alert)) " "$(stacking)"
check "the click waits for the alert" "" "$(widget text "Tags Title")"
xdotool windowactivate --sync "$alert" 2>/dev/null || true
xdotool key Return
poll 30 text_is "Tags Title" "Second" || true
check "the click is handled after Oki" "Second" "$(widget text "Tags Title")"
before=$(sums)
click_on "Copy Artist to the right"
check "after the alert a click copies one field" "$before" "$(sums)"

# A Shift released while a field's context menu has the keyboard.
before=$(sums)
xdotool keydown shift
read -r mx my _ < <(widget where "Tags Year")
xdotool mousemove "$mx" "$my" click 3
# The menu is a second visible window of the program's.
menu_open() { [ "$(xdotool search --onlyvisible --class Pelkorin 2>/dev/null | wc -l)" -gt 1 ]; }
poll 30 menu_open && echo "ok: the field's menu is open" || { echo "FAILED: no context menu"; fail=1; }
xdotool keyup shift
xdotool key Escape
poll 30 eval '! menu_open' || true
click_on "Copy Artist to the right"
check "after a menu a click copies one field" "$before" "$(sums)"

# A Shift released while another program grabs the keyboard.
before=$(sums)
xdotool keydown shift
"$build/tests/key-grab" >"$work/grab.out" 2>&1 &
grabber=$!
poll 30 grep -qs grabbed "$work/grab.out" || echo "note: the grab did not start: $(cat "$work/grab.out")"
xdotool keyup shift
poll 30 eval '! kill -0 "$grabber" 2>/dev/null' || echo "note: the grabber did not see the release"
kill "$grabber" 2>/dev/null || true
grep -q released "$work/grab.out" && echo "ok: the release went to the grab" || echo "note: the release did not go to the grab"
click_on "Copy Artist to the right"
check "after a grab a click copies one field" "$before" "$(sums)"

# Return and Enter press a focused button.
# Pressed and let go off it, a button takes the focus without being pressed.
focus_on() {
  local x y w
  read -r x y w < <(widget where "$1")
  xdotool mousemove "$x" "$y" mousedown 1 mousemove $((x + w)) $((y + 200)) mouseup 1
  wait_keys "$1"
}
# press_key BUTTON KEY TITLE: the key on the focused button shows that file.
press_key() {
  focus_on "$1"
  xdotool key "$2"
  poll 30 text_is "Tags Title" "$3" || true
  check "$2 presses a button" "$3" "$(widget text "Tags Title")"
}
press_key Prev Return First
press_key Next KP_Enter Second
stop_editor

# A letter typed into an empty and into an ASCII tag text is stored as
# Latin-1, as every reader takes ID3v1; a Year takes no fifth digit; undo in
# a text of UTF-8 ("Café") beside Latin-1 ("été") gives back its bytes.
song "$work/e.mp3" "" ""
"$py" - "$work/e.mp3" <<'PY'
import sys
path = sys.argv[1]
music = open(path, "rb").read()[:-128]
field = lambda text, width: text + b"\0" + b" " * (width - len(text) - 1)
tag = b"TAG" + field(b"", 30) + field(b"Plain", 30) + field(b"Caf\xc3\xa9 \xe9t\xe9", 30) + b"2000" + field(b"", 30) + b"\xff"
open(path, "wb").write(music + tag)
PY
start_editor "$work/e.mp3"
click_on "Tags Title"
wait_keys "Tags Title"
xdotool type 'é'
click_on "Tags Artist" right
wait_keys "Tags Artist"
xdotool key End type 'é'
click_on "Tags Year" right
wait_keys "Tags Year"
xdotool key End type '12'
click_on "Tags Album" right
wait_keys "Tags Album"
xdotool key Home Right Right Right Right BackSpace
poll 30 text_is "Tags Album" "Caf été" || true
xdotool key ctrl+z
poll 30 text_is "Tags Album" "Café été" || true
check "undo brings the letter back" "Café été" "$(widget text "Tags Album")"
xdotool key ctrl+a type 'x'
poll 30 text_is "Tags Album" "x" || true
xdotool key ctrl+z
poll 30 text_is "Tags Album" "Café été" || true
check "undo of a typed-over selection brings the text back" "Café été" "$(widget text "Tags Album")"
check "a Year takes no fifth digit" "2000" "$(widget text "Tags Year")"
click_on Save
poll 30 eval '[ "$(tag_field "$work/e.mp3" 0)" = "$(field_hex "$(printf '\351')")" ]' || true
check "é typed into an empty tag text is Latin-1" "$(field_hex "$(printf '\351')")" "$(tag_field "$work/e.mp3" 0)"
check "é typed after ASCII is Latin-1" "$(field_hex "$(printf 'Plain\351')")" "$(tag_field "$work/e.mp3" 1)"
check "undo kept the mixed text's bytes" "$(field_hex "$(printf 'Caf\303\251 \351t\351')")" "$(tag_field "$work/e.mp3" 2)"
check "the Year as typed up to its width" "2000" "$(tail -c 35 "$work/e.mp3" | head -c 4)"
check "mutagen reads what was typed" "é|Plainé" "$("$py" -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1]); print(t["TIT2"].text[0] + "|" + t["TPE1"].text[0])' "$work/e.mp3")"
check "TagLib reads what was typed" "é|Plainé" "$("$py" -c 'import sys, taglib; t = taglib.File(sys.argv[1]).tags; print(t["TITLE"][0] + "|" + t["ARTIST"][0])' "$work/e.mp3")"
stop_editor

# A keystroke during an ALL batch over 2,000 files (held up by a reader of
# standard output that stops) acts on the text the batch left: the last
# file's title, and Save writes what the screen shows.
mkdir "$work/many"
song "$work/many/base.mp3" "" ""
"$py" - "$work/many" <<'PY'
import os, sys
folder = sys.argv[1]
base = open(os.path.join(folder, "base.mp3"), "rb").read()[:-128]
os.remove(os.path.join(folder, "base.mp3"))
for i in range(2000):
    title = b"sameT" if i == 1999 else b"t%04d" % i
    tag = b"TAG" + title.ljust(30, b"\0") + b"\0" * 94 + b"\xff"
    path = os.path.join(folder, "%04d.mp3" % i)
    open(path, "wb").write(base + tag)
    os.setxattr(path, "user.BEOS:TYPE", b"MIMSaudio/x-mpeg\0")
PY
start_editor "$work"/many/*.mp3
touch "$work/hold"
xdotool keydown shift
click_on "Copy Artist to the left"
mid_batch() { widget text "Tags Title" | grep -qx 't[0-9][0-9][0-9][0-9]'; }
poll 60 mid_batch && echo "ok: the batch is under way" || { echo "FAILED: the batch did not show a title"; fail=1; }
xdotool keyup shift
click_on "Tags Title" right
wait_keys "Tags Title"
xdotool type z
# A Form field typed into meanwhile takes the keys after the batch too.
click_on "Left Form"
poll 30 eval 'widget where "Left Form Title" >/dev/null' || true
click_on "Left Form Title" right
wait_keys "Left Form Title"
xdotool type q
rm -f "$work/hold"
poll 120 text_is "Tags Title" "sameTz" || true
check "the keystroke lands on the text the batch left" "sameTz" "$(widget text "Tags Title")"
poll 30 text_is "Left Form Title" "q" || true
check "a Form field typed into during the batch" "q" "$(widget text "Left Form Title")"
click_on Save
poll 30 eval '[ "$(tag_field "$work/many/1999.mp3" 0)" = "$(field_hex sameTz)" ]' || true
check "Save writes what the screen shows" "$(field_hex sameTz)" "$(tag_field "$work/many/1999.mp3" 0)"
check "no other file got the keystroke" "0" "$(cat "$work"/many/*.mp3 | grep -ac 't[0-9]\{4\}z' || true)"
stop_editor
exit $fail
