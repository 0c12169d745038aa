#!/usr/bin/env bash
# A failure a user notices without a terminal: Save of an edit to a file that
# cannot be written (immutable) beeps, the sound theme's bell reaches the
# sound device, and the window's frame flashes for a moment, with no dialog,
# while every widget keeps its place and the window its size. Needs root for
# chattr.
#   bell-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop chattr setfattr
[ "$(id -u)" -eq 0 ] || { echo "SKIP: chattr +i needs root"; exit 77; }
start_desktop
start_a11y
export HOME="$work/home"
mkdir -p "$HOME"
tree() { /usr/bin/python3 "$here/editor_tree.py" "$@"; }
# Where every widget stands and how big it is, as a screen reader reads it.
layout() {
  /usr/bin/python3 -c '
import sys; sys.path.insert(0, sys.argv[1])
import pyatspi
from editor_tree import editor, nodes
for n in nodes(editor()):
    b = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print(n.getRoleName(), n.name, b.x, b.y, b.width, b.height)
' "$here"
}

song="$work/song.mp3"
cp "$source/samples/01-morning-light.mp3" "$song"
setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$song"
chattr +i "$song" 2>/dev/null || { echo "SKIP: chattr +i does not work in $work"; exit 77; }
trap 'chattr -i "$song" 2>/dev/null || true; cleanup' EXIT
# ALSA's default device writes what it plays into a file, as a sound card
# would play it.
cat >"$HOME/.asoundrc" <<ASOUND
pcm.!default { type file; slave.pcm "null"; file "$work/played.raw"; format "raw" }
ASOUND

"$build/tracker-run" "$song" >"$work/editor.out" 2>"$work/editor.err" &
started $!
win=$(wait_window Pelkorin)
[ -n "$win" ] || { echo "FAILED: the editor window did not appear"; cat "$work/editor.err"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || true
wait_for "the editor on the accessibility bus" 30 eval 'tree texts >/dev/null 2>&1' || exit 1
geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
# A save writes only what was edited: type into the Title first, at its end,
# once the click has given it the focus.
read -r x y w < <(tree where "Tags Title") || { echo "FAILED: no Tags Title"; exit 1; }
xdotool mousemove $((x + w / 2 - 4)) "$y" click 1
has_keys() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$win" ] && tree focused "Tags Title"; }
wait_for "the Title taking the focus" 30 has_keys || exit 1
xdotool key End type " edited"
wait_for "the typed text in the Title" 30 eval 'tree text "Tags Title" | grep -q " edited$"' || exit 1
size_before=$(geometry)
layout >"$work/layout-before"

"$build/tests/pixel-watch" "$win" 4 30 >"$work/watch.out" 2>"$work/watch.err" &
watch=$!
started $watch
wait_for "the watch's first picture" 30 grep -q '^ready' "$work/watch.out" || exit 1
tree press Save
if wait "$watch"; then
  flash=$(sed -n 's/^flash //p' "$work/watch.out")
  echo "ok: the window's frame flashed ($flash: colour, share of the edge) and went back"
  case "$flash" in
    "#c01c28 "*) echo "ok: in the error colour" ;;
    *) echo "FAILED: the flash is not in the error colour: $flash"; fail=1 ;;
  esac
else
  echo "FAILED: the frame did not flash and go back: $(cat "$work/watch.out" "$work/watch.err" | tr '\n' ' ')"
  fail=1
fi
check "the window keeps its size" "$size_before" "$(geometry)"
layout >"$work/layout-after"
if cmp -s "$work/layout-before" "$work/layout-after"; then
  echo "ok: every widget keeps its place and size ($(wc -l <"$work/layout-after") widgets)"
else
  echo "FAILED: the layout changed: $(diff "$work/layout-before" "$work/layout-after" | head -n 6)"
  fail=1
fi
check "no dialog opened" 1 "$(xdotool search --onlyvisible --pid "$(xdotool getwindowpid "$win")" 2>/dev/null | wc -l)"
if [ -e /usr/share/sounds/freedesktop/stereo/bell.oga ]; then
  wait_for "the bell reaching the sound device" 30 test -s "$work/played.raw" &&
    echo "ok: the sound theme's bell was played ($(stat -c %s "$work/played.raw") bytes)" || fail=1
else
  echo "SKIP: sound-theme-freedesktop is not installed"
fi
exit $fail
