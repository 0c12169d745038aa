#!/usr/bin/env bash
# Files from other programs on a real X desktop: real XDND drags of MP3 files
# that carry no type attribute (as every Linux file manager leaves them),
# mixed with a text file, from pcmanfm and from a second program. The MP3
# files are added in drop order, typed by their content; the text file is
# refused. Reads the window over AT-SPI.
#   files-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop import setfattr getfattr pcmanfm
start_desktop
start_a11y
export HOME="$work/home"
tree() { /usr/bin/python3 "$here/editor_tree.py" "$@"; }

# A folder of untyped files as a user has them, and one typed file to start with.
mkdir -p "$HOME/Music" "$work/start" "$work/other"
cp "$source"/samples/*.mp3 "$HOME/Music/"
echo "Just some words, not music at all." >"$HOME/Music/notes.mp3"
cp "$source/samples/01-morning-light.mp3" "$work/start/first.mp3"
setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$work/start/first.mp3"
cp "$source/samples/02-untagged.mp3" "$work/other/z-second.mp3"
cp "$source/samples/03-cafe-latin1.mp3" "$work/other/a-first.mp3"
echo "more words" >"$work/other/words.txt"

"$build/tracker-run" "$work/start/first.mp3" >"$work/editor.out" 2>"$work/editor.err" &
started $!
editor=$(wait_window Pelkorin)
if [ -z "$editor" ]; then
  echo "FAILED: the editor window did not appear"
  tail -n 5 "$work/editor.out" "$work/editor.err"
  exit 1
fi
xdotool windowmove --sync "$editor" 0 0 || true

# Presses at FROM_X FROM_Y, drags over the editor and lets go there.
drag_to_editor() {
  local x=$1 y=$2
  eval "$(xdotool getwindowgeometry --shell "$editor" | sed 's/^/E_/')"
  local tx=$((E_X + E_WIDTH / 2)) ty=$((E_Y + E_HEIGHT / 2))
  xdotool mousemove "$x" "$y" sleep 0.3 mousedown 1 sleep 0.3 \
    mousemove $((x + 10)) $((y + 10)) sleep 0.2 mousemove $((x + 30)) $((y + 20)) sleep 0.2 \
    mousemove $((tx - 20)) "$ty" sleep 0.3 mousemove "$tx" "$ty" sleep 0.5 mouseup 1
}
# Waits until the editor printed the position text POS.
wait_pos() {
  for _ in $(seq 400); do grep -qx "$1" "$work/editor.out" && return 0; sleep 0.05; done
  return 1
}

# pcmanfm: select the whole folder and drag it by its first icon.
pcmanfm --no-desktop "$HOME/Music" >"$work/pcmanfm.log" 2>&1 &
started $!
fm=""
for _ in $(seq 300); do
  fm=$(xdotool search --onlyvisible --class pcmanfm 2>/dev/null | tail -n1 || true)
  [ -n "$fm" ] && break
  sleep 0.05
done
[ -n "$fm" ] || { echo "FAILED: pcmanfm did not open"; exit 1; }
xdotool windowmove --sync "$fm" 620 400 || true
xdotool windowactivate --sync "$fm" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$fm" | sed 's/^/F_/')"
# An empty spot of the folder view, then every file; the first icon sits in
# the view's top left corner, right of the places pane.
xdotool mousemove $((F_X + 400)) $((F_Y + 300)) click 1 sleep 0.3 key ctrl+a sleep 0.3
drag_to_editor $((F_X + 205)) $((F_Y + 75))
if wait_pos 1/4; then
  echo "ok: a drag of four files from pcmanfm added the three MP3 files"
else
  echo "FAILED: the files dragged from pcmanfm did not arrive: $(tail -3 "$work/editor.out" | tr '\n' ' ')"
  import -window root "$work/pcmanfm-drag.png" && echo "screen: $work/pcmanfm-drag.png (KEEP_WORK=1 keeps it)"
  fail=1
fi
check "pcmanfm's files were typed by their content" \
  "MIMSaudio/x-mpeg" "$(getfattr --absolute-names --only-values -n user.BEOS:TYPE "$HOME/Music/02-untagged.mp3" | tr -d '\0')"
# Refused (the position above counts only the MP3 files), it is left as it was.
check "the text file named .mp3 is given no type" \
  "" "$(getfattr --absolute-names --only-values -n user.BEOS:TYPE "$HOME/Music/notes.mp3" 2>/dev/null | tr -d '\0')"

# The second program drags in the order it is given: a text file between two MP3s.
"$build/tests/drag-source" "$work/other/z-second.mp3" "$work/other/words.txt" \
  "$work/other/a-first.mp3" >"$work/drag.out" 2>&1 &
started $!
src=$(wait_window drag-source)
[ -n "$src" ] || { echo "FAILED: the drag source did not appear"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$src" | sed 's/^/S_/')"
drag_to_editor $((S_X + 60)) $((S_Y + 60))
if wait_pos 1/6; then
  echo "ok: a drag from a second program added its two MP3 files"
else
  echo "FAILED: the second drag did not arrive: $(cat "$work/drag.out") $(tail -3 "$work/editor.out" | tr '\n' ' ')"
  fail=1
fi

# The order, as a screen reader reads it while stepping with Next.
names=""
for i in 1 2 3 4 5 6; do
  [ "$i" -gt 1 ] && { tree press Next; wait_pos "$i/6" || true; }
  names+="$(tree texts | sed -n 3p) "
done
check "files in drop order" \
  "first.mp3 01-morning-light.mp3 02-untagged.mp3 03-cafe-latin1.mp3 z-second.mp3 a-first.mp3 " "$names"
exit $fail
