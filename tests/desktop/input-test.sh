#!/usr/bin/env bash
# Real keys and mouse on the editor (Xvfb, openbox, xdotool, a second
# program's window), with the widgets found over AT-SPI: byte-exact typing
# into Latin-1 texts, letters typed into a tag as every reader reads them,
# undo in a mixed text, modifier keys across Alt+Tab, alerts, menus and
# another program's grab, Return on a button, the desktop's standard keys
# (Ctrl+S, Alt+Right, Page Up, F5, Ctrl+W), and a keystroke during a long
# ALL batch.
# Each scenario has files and an editor of its own, so that a failure names
# one cause; when one fails, what the editor received (its event log) is
# shown beside what the test sent.
#   input-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
py=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop setxkbmap lame setfattr getfattr
# The editor and its peers are started again and again: end whichever run.
input_cleanup() {
  for pid in ${editor:-} ${other:-} ${grabber:-}; do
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

# What the test sends goes into the editor's event log, with the same clock.
events=/dev/null
now() { echo $(($(date +%s%3N) % 1000000000)); }
x() {
  echo "$(now) sent: $*" >>"$events"
  xdotool "$@"
}
widget() { "$py" "$here/editor_tree.py" "$@" 2>/dev/null; }
click_on() {  # click_on NAME [right]: the middle of a widget, or near its right end
  local x y w
  read -r x y w < <(widget where "$1") || { echo "FAILED: no widget '$1'"; fail=1; return 1; }
  [ "${2:-}" = right ] && x=$((x + w / 2 - 4))
  x mousemove "$x" "$y" click 1
}
text_is() { [ "$(widget text "$1")" = "$2" ]; }
# A key goes to the widget that has the focus when the program reads it: so
# keys wait until the clicked widget has the focus, in a window that has the
# input focus.
has_keys() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$win" ] && widget focused "$1"; }
wait_keys() { poll 30 has_keys "$1" || { echo "FAILED: '$1' did not take the focus"; fail=1; return 1; }; }
# shows NAME TEXT: waits until the widget shows TEXT, then checks it.
shows() {
  poll 30 text_is "$2" "$3" || true
  check "$1" "$3" "$(widget text "$2")"
}
tag_field() { tail -c 128 "$1" | head -c $((33 + 30 * $2)) | tail -c 30 | od -An -tx1 | tr -d ' \n'; }
attr_hex() { getfattr --only-values -e hex -n "user.$2" "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
field_hex() { local h; h=$(hex "$1"); printf '%s00' "$h"; for _ in $(seq $((29 - ${#h} / 2))); do printf 20; done; }
sums() { md5sum "$dir"/*.mp3; getfattr -d -e hex "$dir"/*.mp3 2>/dev/null; }

# start_editor FILE...: tracker-run on the files; its trace in $dir/editor.out.
start_editor() {
  PELKORIN_EVENT_LOG="$events" "$build/tracker-run" "$@" >"$dir/editor.out" 2>"$dir/editor.err" &
  editor=$!
  win=""
  poll 60 eval 'win=$(window_named Pelkorin); [ -n "$win" ]' || { echo "FAILED: no editor window"; return 1; }
  poll 60 widget where "Tags Artist" >/dev/null || { echo "FAILED: the editor is not on the accessibility bus"; return 1; }
  x windowactivate --sync "$win" 2>/dev/null || true
}
stop_editor() {
  [ -n "${editor:-}" ] || return 0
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
mkdir "$work/songs"
song "$work/songs/a.mp3" "First" "Åsa Nyström"
song "$work/songs/b.mp3" "Second" "Bo"
song "$work/songs/c.mp3" "Third" "Cy"
for f in a b c; do setfattr -n user.Artist -v "0x43535452$(hex "M$(printf '\374')ller")00" "$work/songs/$f.mp3"; done
check "lame wrote Latin-1" "$(hex "$(printf '\305sa Nystr\366m')")" "$(tag_field "$work/songs/a.mp3" 1 | cut -c1-22)"
muller=$(field_hex "M$(printf '\374')ller")

# scenario NAME: runs the function NAME on fresh copies of the three songs in
# $dir (or the songs the function NAME_songs makes there), opened in an
# editor of its own (the first song, the window active, no key held).
scenario() {
  dir="$work/$1"
  mkdir "$dir"
  if declare -F "$1_songs" >/dev/null; then
    "$1_songs"
  else
    cp --preserve=xattr "$work"/songs/*.mp3 "$dir/"
  fi
  events="$dir/events.log"
  local failed_before=$fail
  fail=0
  echo "-- $1"
  if start_editor "$dir"/*.mp3; then
    "$1" || true
  else
    fail=1
  fi
  stop_editor
  if [ "$fail" != 0 ]; then
    echo "   what the editor received and the test sent, the last 80 lines:"
    tail -n 80 "$events" | sed 's/^/   /'
  fi
  fail=$((failed_before | fail))
  events=/dev/null
}

env -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON "$build/tests/drag-source" "$work/songs/c.mp3" >"$work/other.out" 2>&1 &
other=$!
poll 60 eval '[ -n "$(window_named drag-source)" ]' || { echo "FAILED: no second window"; exit 1; }

# A layout with é and € on its keys (AltGr+e, AltGr+5): xdotool would
# otherwise remap a key for each, a change the program may see too late.
setxkbmap -layout us -variant intl

# Real typing into a Latin-1 tag text and a Latin-1 attribute, with one
# character deleted in the middle; a character with no Latin-1 byte is left out.
typing() {
  click_on "Tags Artist" right && wait_keys "Tags Artist" || return 1
  x key End type ' jré'
  x key Left Left Left Left Left Left BackSpace
  click_on "Attributes Artist" right && wait_keys "Attributes Artist" || return 1
  x key End type 'x€'
  shows "the attribute field shows what was typed" "Attributes Artist" "Müllerx"
  check "the tag field shows what was typed" "Åsa Nystöm jré" "$(widget text "Tags Artist")"
  click_on Save
  local typed
  typed=$(field_hex "$(printf '\305sa Nyst\366m jr\351')")
  poll 30 eval '[ "$(tag_field "$dir/a.mp3" 1)" = "$typed" ]' || true
  check "typing kept the tag's Latin-1 bytes" "$typed" "$(tag_field "$dir/a.mp3" 1)"
  check "typing kept the attribute's Latin-1 bytes" "43535452$(hex "M$(printf '\374')llerx")00" "$(attr_hex "$dir/a.mp3" Artist)"
}
scenario typing

# Alt+Tab away (Alt is released in the other window) and back by a click on
# the title bar: ALL mode is off, so one click copies one field.
alt_tab() {
  local before
  before=$(sums)
  x keydown alt sleep 0.2 key Tab sleep 0.2 keyup alt
  poll 30 eval '[ "$(xdotool getactivewindow)" != "$win" ]' || echo "note: Alt+Tab kept the editor active"
  eval "$(xdotool getwindowgeometry --shell "$win" | sed 's/^/W_/')"
  x mousemove $((W_X + W_WIDTH / 2)) $((W_Y - 10)) click 1
  poll 30 eval '[ "$(xdotool getactivewindow)" = "$win" ]' || x windowactivate --sync "$win"
  click_on "Copy Artist to the left"
  shows "after Alt+Tab one click copies one field" "Tags Artist" "Müller"
  check "and changes no file" "$before" "$(sums)"
}
scenario alt_tab

# Shift held: ALL mode, the click copies into every file. Shift is let go
# once the copy is seen. Released, ALL mode is off again: one click, no file
# changed.
shift_click() {
  x keydown shift
  click_on "Copy Artist to the left"
  poll 60 eval '[ "$(tag_field "$dir/c.mp3" 1)" = "$muller" ]' || true
  x keyup shift
  check "Shift and a click copy in every file" "$muller $muller $muller" \
    "$(tag_field "$dir/a.mp3" 1) $(tag_field "$dir/b.mp3" 1) $(tag_field "$dir/c.mp3" 1)"
  # The batch ends on the last file.
  shows "the batch ends on the last file" "Tags Title" "Third"
  local before
  before=$(sums)
  click_on "Copy Title to the left"
  shows "after Shift a click copies one field" "Tags Title" ""
  check "and changes no file" "$before" "$(sums)"
}
scenario shift_click

# The About alert: transient for the editor and above it when the editor is
# clicked; that click (Prev, from the first file to the last) is handled
# after "Oki". A Shift released in the alert is not lost.
about_alert() {
  x keydown shift
  click_on About
  local alert=0
  poll 30 eval 'alert=$(xprop -root _NET_ACTIVE_WINDOW | sed "s/.*# //"); [ $((alert)) -ne 0 ] && [ $((alert)) -ne $((win)) ]' || true
  x keyup shift
  check "the alert is transient for the editor" "$((win))" "$(( $(xprop -id "$alert" WM_TRANSIENT_FOR | sed 's/.*# //') ))"
  click_on Prev
  stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr ',' '\n' | while read -r w; do echo $((w)); done | grep -x -e "$((win))" -e "$((alert))" | tr '\n' ' '; }
  check "the alert stays above the editor" "$((win)) $((alert)) " "$(stacking)"
  check "the click waits for the alert" "First" "$(widget text "Tags Title")"
  x windowactivate --sync "$alert" 2>/dev/null || true
  x key Return
  shows "the click is handled after Oki" "Tags Title" "Third"
  local before
  before=$(sums)
  click_on "Copy Artist to the right"
  shows "after the alert a click copies one field" "Attributes Artist" "Cy"
  check "and changes no file" "$before" "$(sums)"
}
scenario about_alert

# A Shift released while a field's context menu has the keyboard.
context_menu() {
  local before mx my
  before=$(sums)
  x keydown shift
  read -r mx my _ < <(widget where "Tags Year")
  x mousemove "$mx" "$my" click 3
  # The menu is a second visible window of the program's.
  menu_open() { [ "$(xdotool search --onlyvisible --class Pelkorin 2>/dev/null | wc -l)" -gt 1 ]; }
  if poll 30 menu_open; then
    echo "ok: the field's menu is open"
  else
    echo "FAILED: no context menu"
    fail=1
  fi
  x keyup shift
  x key Escape
  wait_for "the menu to close" 30 eval '! menu_open' || fail=1
  click_on "Copy Artist to the right"
  shows "after a menu a click copies one field" "Attributes Artist" "Åsa Nyström"
  check "and changes no file" "$before" "$(sums)"
}
scenario context_menu

# A Shift released while another program grabs the keyboard.
key_grab() {
  local before
  before=$(sums)
  x keydown shift
  "$build/tests/key-grab" >"$dir/grab.out" 2>&1 &
  grabber=$!
  poll 30 grep -qs grabbed "$dir/grab.out" || echo "note: the grab did not start: $(cat "$dir/grab.out")"
  x keyup shift
  poll 30 eval '! kill -0 "$grabber" 2>/dev/null' || echo "note: the grabber did not see the release"
  kill "$grabber" 2>/dev/null || true
  grabber=""
  grep -q released "$dir/grab.out" && echo "ok: the release went to the grab" || echo "note: the release did not go to the grab"
  click_on "Copy Artist to the right"
  shows "after a grab a click copies one field" "Attributes Artist" "Åsa Nyström"
  check "and changes no file" "$before" "$(sums)"
}
scenario key_grab

# Pressed and let go off it, a button takes the focus without being pressed.
focus_on() {
  local x y w
  read -r x y w < <(widget where "$1")
  x mousemove "$x" "$y" mousedown 1 mousemove $((x + w)) $((y + 200)) mouseup 1
  wait_keys "$1"
}
# logged_after TEXT PATTERN: how many lines of the event log after the first
# line holding TEXT hold PATTERN.
logged_after() { awk -v from="$1" -v what="$2" 'index($0, from) { on = 1 } on && $0 ~ what { n++ } END { print n + 0 }' "$events"; }

# Return and Enter press a focused button.
return_key() {
  focus_on Next || return 1
  check "a button let go off it is not pressed" "First" "$(widget text "Tags Title")"
  x key Return
  shows "Return presses a button" "Tags Title" "Second"
  focus_on Prev || return 1
  x key KP_Enter
  shows "KP_Enter presses a button" "Tags Title" "First"
}
scenario return_key

# A key held down is repeated by the X server, each repeat a release and a
# press of one timestamp, Qt marking some as repeats and not others: a held
# Return presses the button once. The repeats are seen in the event log; a
# Tab after the release, which moves the focus on, shows that every press
# before it has reached the button.
held_key() {
  focus_on Next || return 1
  x keydown Return
  wait_for "the server's repeats of a held key" 30 \
    eval '[ "$(logged_after "sent: keydown Return" "KeyPress key=0x1000004 ")" -ge 6 ]' || fail=1
  x keyup Return
  x key Tab
  wait_for "the Tab after the release" 30 \
    eval '[ "$(logged_after "sent: keyup Return" "KeyPress key=0x1000001 ")" -ge 1 ]' || fail=1
  check "a held Return presses the button once" 1 "$(logged_after "sent: keydown Return" "clicked QPushButton'Next'")"
  shows "and shows the next file" "Tags Title" "Second"
}
scenario held_key

# The desktop's keys for the buttons, pressed in a field: each does what its
# button does (Alt+Right saves as Next does), and the modifier held for it
# leaves ALL mode as it found it: off after each, and a copy then copies
# one field; Ctrl+W closes as the close box does. A screen reader is told
# the keys on each button.
position() { widget texts | head -n1; }
standard_keys() {
  check "Save tells its keys" "Keys: Ctrl+S" "$(widget description Save)"
  check "Next tells its keys" "Keys: Alt+Right, PgDown" "$(widget description Next)"
  check "Reload tells its keys" "Keys: F5, Ctrl+R" "$(widget description Reload)"
  click_on "Tags Title" right && wait_keys "Tags Title" || return 1
  x key End type 'S'
  x key ctrl+s
  poll 30 eval '[ "$(tag_field "$dir/a.mp3" 0)" = "$(field_hex FirstS)" ]' || true
  check "Ctrl+S saves the edit" "$(field_hex FirstS)" "$(tag_field "$dir/a.mp3" 0)"
  check "and ALL mode is off after it" "1/3" "$(position)"
  x type 'N'
  x key alt+Right
  shows "Alt+Right steps to the next file" "Tags Title" "Second"
  check "saving the file it left" "$(field_hex FirstSN)" "$(tag_field "$dir/a.mp3" 0)"
  check "and ALL mode is off after it" "2/3" "$(position)"
  x key Next
  shows "Page Down in a field steps on" "Tags Title" "Third"
  x key Prior
  shows "Page Up steps back" "Tags Title" "Second"
  x type 'R'
  poll 30 text_is "Tags Title" "SecondR" || true
  x key F5
  shows "F5 reloads the file" "Tags Title" "Second"
  check "and ALL mode is off after them" "2/3" "$(position)"
  local before
  before=$(sums)
  click_on "Copy Artist to the left"
  shows "after the keys a click copies one field" "Tags Artist" "Müller"
  check "and changes no file" "$before" "$(sums)"
  x key ctrl+w
  wait_for "Ctrl+W closing the window" 60 eval '! kill -0 "$editor" 2>/dev/null' || return 1
  check "closing saved nothing" "$before" "$(sums)"
  editor=""
}
scenario standard_keys

# A letter typed into an empty and into an ASCII tag text is stored as
# Latin-1, as every reader takes ID3v1; a Year takes no fifth digit; undo in
# a text of UTF-8 ("Café") beside Latin-1 ("été") gives back its bytes.
letters_songs() {
  song "$dir/e.mp3" "" ""
  "$py" - "$dir/e.mp3" <<'PY'
import sys
path = sys.argv[1]
music = open(path, "rb").read()[:-128]
field = lambda text, width: text + b"\0" + b" " * (width - len(text) - 1)
tag = b"TAG" + field(b"", 30) + field(b"Plain", 30) + field(b"Caf\xc3\xa9 \xe9t\xe9", 30) + b"2000" + field(b"", 30) + b"\xff"
open(path, "wb").write(music + tag)
PY
}
letters() {
  local e="$dir/e.mp3"
  click_on "Tags Title" && wait_keys "Tags Title" || return 1
  x type 'é'
  click_on "Tags Artist" right && wait_keys "Tags Artist" || return 1
  x key End type 'é'
  click_on "Tags Year" right && wait_keys "Tags Year" || return 1
  x key End type '12'
  click_on "Tags Album" right && wait_keys "Tags Album" || return 1
  x key Home Right Right Right Right BackSpace
  poll 30 text_is "Tags Album" "Caf été" || true
  x key ctrl+z
  shows "undo brings the letter back" "Tags Album" "Café été"
  x key ctrl+a type 'x'
  poll 30 text_is "Tags Album" "x" || true
  x key ctrl+z
  shows "undo of a typed-over selection brings the text back" "Tags Album" "Café été"
  check "a Year takes no fifth digit" "2000" "$(widget text "Tags Year")"
  click_on Save
  local e_acute
  e_acute=$(field_hex "$(printf '\351')")
  poll 30 eval '[ "$(tag_field "$e" 0)" = "$e_acute" ]' || true
  check "é typed into an empty tag text is Latin-1" "$e_acute" "$(tag_field "$e" 0)"
  check "é typed after ASCII is Latin-1" "$(field_hex "$(printf 'Plain\351')")" "$(tag_field "$e" 1)"
  check "undo kept the mixed text's bytes" "$(field_hex "$(printf 'Caf\303\251 \351t\351')")" "$(tag_field "$e" 2)"
  check "the Year as typed up to its width" "2000" "$(tail -c 35 "$e" | head -c 4)"
  check "mutagen reads what was typed" "é|Plainé" "$("$py" -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1]); print(t["TIT2"].text[0] + "|" + t["TPE1"].text[0])' "$e")"
  check "TagLib reads what was typed" "é|Plainé" "$("$py" -c 'import sys, taglib; t = taglib.File(sys.argv[1]).tags; print(t["TITLE"][0] + "|" + t["ARTIST"][0])' "$e")"
}
scenario letters

# A keystroke during an ALL batch over 2,000 files (held up by a reader of
# standard output that stops while $dir/hold exists) acts on the text the
# batch left: the last file's title, and Save writes what the screen shows.
dir="$work/batch"
events="$dir/events.log"
echo "-- batch"
mkdir -p "$dir/many"
song "$dir/many/base.mp3" "" ""
"$py" - "$dir/many" <<'PY'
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
( PELKORIN_EVENT_LOG="$events" "$build/tracker-run" "$dir"/many/*.mp3 2>"$dir/editor.err" | "$py" -c '
import os, sys, time
hold, out = sys.argv[1], open(sys.argv[2], "ab", buffering=0)
while True:
    while os.path.exists(hold):
        time.sleep(0.02)
    chunk = os.read(0, 4096)
    if not chunk:
        break
    out.write(chunk)
' "$dir/hold" "$dir/editor.out" ) &
editor=$!
batch() {
  poll 60 eval 'win=$(window_named Pelkorin); [ -n "$win" ]' || { echo "FAILED: no editor window"; return 1; }
  poll 60 widget where "Tags Artist" >/dev/null || { echo "FAILED: the editor is not on the accessibility bus"; return 1; }
  x windowactivate --sync "$win" 2>/dev/null || true
  touch "$dir/hold"
  x keydown shift
  click_on "Copy Artist to the left"
  mid_batch() { widget text "Tags Title" | grep -qx 't[0-9][0-9][0-9][0-9]'; }
  if poll 60 mid_batch; then
    echo "ok: the batch is under way"
  else
    echo "FAILED: the batch did not show a title"
    fail=1
  fi
  x keyup shift
  click_on "Tags Title" right && wait_keys "Tags Title" || return 1
  x type z
  # A Form field typed into meanwhile takes the keys after the batch too.
  click_on "Left Form"
  poll 30 eval 'widget where "Left Form Title" >/dev/null' || true
  click_on "Left Form Title" right && wait_keys "Left Form Title" || return 1
  x type q
  rm -f "$dir/hold"
  poll 120 text_is "Tags Title" "sameTz" || true
  check "the keystroke lands on the text the batch left" "sameTz" "$(widget text "Tags Title")"
  shows "a Form field typed into during the batch" "Left Form Title" "q"
  click_on Save
  poll 30 eval '[ "$(tag_field "$dir/many/1999.mp3" 0)" = "$(field_hex sameTz)" ]' || true
  check "Save writes what the screen shows" "$(field_hex sameTz)" "$(tag_field "$dir/many/1999.mp3" 0)"
  check "no other file got the keystroke" "0" "$(cat "$dir"/many/*.mp3 | grep -ac 't[0-9]\{4\}z' || true)"
}
failed_before=$fail
fail=0
batch || fail=1
rm -f "$dir/hold"
stop_editor
if [ "$fail" != 0 ]; then
  echo "   what the editor received and the test sent, the last 80 lines:"
  tail -n 80 "$events" | sed 's/^/   /'
fi
fail=$((failed_before | fail))
exit $fail
