#!/usr/bin/env bash
# Saves on a real desktop (Xvfb, openbox, xdotool clicks and keys, the
# widgets found over AT-SPI) while other programs change the files: a file
# grown in place by mutagen, one replaced by rename, one that cannot be
# written, and two that are only looked at.
#   save-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
py=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop lame setfattr getfattr
"$py" -c 'import mutagen.id3' 2>/dev/null || { echo "SKIP: python3-mutagen is not installed"; exit 77; }
save_cleanup() {
  [ -n "${locked:-}" ] && chattr -i "$locked" 2>/dev/null
  [ -n "${editor:-}" ] && kill "$editor" 2>/dev/null
  cleanup
}
trap save_cleanup EXIT
start_desktop
start_a11y

widget() { "$py" "$here/editor_tree.py" "$@" 2>/dev/null; }
click_on() {  # the right end of a widget, so that typed keys land after its text
  local x y w
  read -r x y w < <(widget where "$1") || { echo "FAILED: no widget '$1'"; exit 1; }
  [ "${2:-}" = right ] && x=$((x + w / 2 - 4))
  xdotool mousemove "$x" "$y" click 1
}
# Keys wait until the clicked field has the focus: the click reaches the
# window before a key sent after it, but the focus moves only once the
# window has handled the click, and keys go where the focus is then.
has_keys() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$win" ] && widget focused "$1"; }
type_into() {  # type_into FIELD TEXT: TEXT added at the end of what it shows
  click_on "$1" right
  wait_for "'$1' taking the focus" 30 has_keys "$1" || exit 1
  xdotool key End type "$2"
}
shows_name() { [ "$(widget texts | sed -n 3p)" = "$1" ]; }
next_file() {  # next_file NAME: Next, until NAME is loaded
  click_on Next
  wait_for "$1 being loaded" 30 shows_name "$1" || exit 1
}
tail_hex() { tail -c 128 "$1" | od -An -v -tx1 | tr -d ' \n'; }
field() { tail -c 128 "$1" | dd bs=1 skip="$2" count="$3" 2>/dev/null | tr -d '\000'; }
# The last 128 bytes of FILE once TEXT is stored as its Title, in hex.
with_title() {
  "$py" -c 'import sys
b = open(sys.argv[1], "rb").read()[-128:]
t = sys.argv[2].encode()
print((b[:3] + t + b"\0" + b" " * (29 - len(t)) + b[33:]).hex())' "$1" "$2"
}
head_sum() { head -c $(($(stat -c %s "$1") - 128)) "$1" | md5sum; }
attrs() { getfattr -d -m - -e hex "$1" 2>/dev/null | sed 1d; }

head -c 8000 /dev/zero >"$work/silence.raw"
song() {  # song FILE TITLE: a lame file with an ID3v1 tag and the MP3 type
  lame --quiet -r -s 8 --bitwidth 16 -m m -b 8 --id3v1-only --tt "$2" --ta "Band" \
    "$work/silence.raw" "$1" 2>/dev/null
  setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$1"
}
grown=$work/1-grown.mp3
replaced=$work/2-replaced.mp3
locked=$work/3-locked.mp3
bare=$work/4-bare.mp3
long=$work/5-long.mp3
song "$grown" "Grown"
song "$replaced" "Replaced"
song "$locked" "Locked"
lame --quiet -r -s 8 --bitwidth 16 -m m -b 8 "$work/silence.raw" "$bare" 2>/dev/null
setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$bare"
song "$long" "Long"
# Another program's Year: a LONG of 5, as the kit's attribute codec stores it.
setfattr -n user.Year -v 0x4c4f4e4700000005 "$long"
if chattr +i "$locked" 2>/dev/null; then immutable=1; else immutable=0; locked=""; fi
bare_before=$(md5sum <"$bare")
long_before=$(md5sum <"$long")
bare_attrs=$(attrs "$bare")
long_attrs=$(attrs "$long")

"$build/tracker-run" --no-sniff "$grown" "$replaced" "$work/3-locked.mp3" "$bare" "$long" \
  >"$work/editor.out" 2>"$work/editor.err" &
editor=$!
win=""
wait_for "the editor window" 60 eval 'win=$(xdotool search --onlyvisible --name "^Pelkorin$" | head -n1); [ -n "$win" ]' || exit 1
wait_for "the editor on the accessibility bus" 60 eval 'widget where "Tags Title" >/dev/null' || exit 1
xdotool windowactivate --sync "$win" 2>/dev/null || true

# mutagen adds an ID3v2 frame at the front, in place, as players do.
"$py" -c 'import sys, mutagen.id3 as i
t = i.ID3(sys.argv[1]); t.add(i.POPM(email="player", rating=200)); t.save(sys.argv[1])' "$grown"
grown_audio=$(head_sum "$grown")
type_into "Tags Title" " Two"
click_on Save
want=$(with_title "$grown" "Grown Two")
poll 30 eval '[ "$(tail_hex "$grown")" = "$want" ]' || true
check "a file grown in place ends with the edited tag" "$want" "$(tail_hex "$grown")"
check "and keeps every byte before it" "$grown_audio" "$(head_sum "$grown")"

# Replaced by rename while loaded, as an editor that saves safely does.
next_file 2-replaced.mp3
cp "$replaced" "$work/new.mp3"
printf 'X' | dd of="$work/new.mp3" bs=1 seek=$(($(stat -c %s "$replaced") - 128 + 33)) conv=notrunc 2>/dev/null
mv "$work/new.mp3" "$replaced"
type_into "Tags Album" "Moved"
click_on Save
poll 30 eval 'tail -c 128 "$replaced" | grep -q Moved' || true
check "a file replaced by rename gets the edit" "Moved" "$(field "$replaced" 63 30 | tr -d ' ')"
check "onto what the new file holds" "Xand" "$(field "$replaced" 33 4)"

next_file 3-locked.mp3
if [ "$immutable" = 1 ]; then
  check "an immutable file shows its tag" "Locked" "$(widget text "Tags Title")"
else
  echo "note: chattr +i needs root; the immutable file is not checked"
fi

# Looked at only: saved by each Next, and changed in nothing.
next_file 4-bare.mp3
next_file 5-long.mp3
next_file 1-grown.mp3
check "a file without a tag stays byte for byte" "$bare_before" "$(md5sum <"$bare")"
check "and attribute for attribute" "$bare_attrs" "$(attrs "$bare")"
check "a file with a LONG attribute stays byte for byte" "$long_before" "$(md5sum <"$long")"
check "and attribute for attribute" "$long_attrs" "$(attrs "$long")"

xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key alt+F4
wait_for "the editor closing" 60 eval '! kill -0 "$editor" 2>/dev/null' || exit 1
wait "$editor" || true
editor=""
exit "$fail"
