#!/usr/bin/env bash
# The editor on a real X desktop (Xvfb with the openbox window manager): where
# it opens, that it comes back where it was closed, that it can be resized
# but not zoomed, screenshots that are not blank (taken in a music folder as
# a user has one), and an ALL mode that shows at a glance while the window
# keeps its size.
#   desktop-test.sh BUILD_DIR SOURCE_DIR [SCREENSHOT.png]
# Beside SCREENSHOT.png (the screen) go the window alone, SCREENSHOT-window.png,
# and the window in ALL mode, SCREENSHOT-all.png.
set -euo pipefail
build=$1
source=$2
shot_out=${3:-}

here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
need Xvfb openbox xdotool xprop import convert compare setfattr
start_desktop

cp "$source"/samples/*.mp3 "$work"/
song="$work/01-morning-light.mp3"
# The interactive run works in a music folder, as the screenshots show it.
export HOME="$work/home"
music="$HOME/Music"
mkdir -p "$music"
cp "$source"/samples/*.mp3 "$music"/
frame_of() { sed -n 's/.*"frame": \[\([-0-9.]*\), \([-0-9.]*\),.*/\1 \2/p' "$1" | sed -n "${2}p"; }

# First opening: at (100, 100). Then moved, and closed there.
printf 'show\nmove 333 222\nshow\n' >"$work/first.script"
"$build/tracker-run" --script "$work/first.script" "$song" >"$work/first.out" 2>"$work/first.err"
check "first opening at the constructor's corner" "100 100" "$(frame_of "$work/first.err" 1)"
check "moved by its title bar" "333 222" "$(frame_of "$work/first.err" 2)"

# Second opening: exactly where the first one was closed.
printf 'show\n' >"$work/second.script"
"$build/tracker-run" --script "$work/second.script" "$song" >"$work/second.out" 2>"$work/second.err"
check "reopened at the remembered corner" "333 222" "$(frame_of "$work/second.err" 1)"

# Interactive: find the window, look at it, resize it, close it by its close box.
(cd "$music" && exec "$build/tracker-run" "$music"/*.mp3) >"$work/third.out" 2>"$work/third.err" &
editor=$!
started $editor
win=$(wait_window Pelkorin) || { tail -n 5 "$work/third.out" "$work/third.err"; exit 1; }
sleep 0.5
# What the window asks of the window manager: Motif functions and
# decorations without "maximize" (0x10 and 0x40). Window managers that draw
# their own buttons whatever a window asks may still show one.
hints=$(xprop -id "$win" _MOTIF_WM_HINTS | sed 's/.*= //')
functions=$(echo "$hints" | cut -d, -f2 | tr -d ' ')
decorations=$(echo "$hints" | cut -d, -f3 | tr -d ' ')
if [ -n "$functions" ] && (( (functions & 0x10) == 0 && (decorations & 0x40) == 0 )); then
  echo "ok: no zoom control asked for ($hints)"
else
  echo "FAILED: the window asks for a zoom control: $hints"
  fail=1
fi
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
case "$actions" in
  *_NET_WM_ACTION_RESIZE*) echo "ok: resizable" ;;
  *) echo "FAILED: not resizable: $actions"; fail=1 ;;
esac
import -window root "$work/shot.png"
spread=$(convert "$work/shot.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
if awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then
  echo "ok: the screenshot is not blank ($spread)"
else
  echo "FAILED: the screenshot looks blank ($spread)"
  fail=1
fi
[ -n "$shot_out" ] && cp "$work/shot.png" "$shot_out"
# ALL mode: every change of the modifier keys switches it, so holding Shift
# down turns it on. Besides the "ALL" of the position text, the copy frame
# is tinted: many pixels change, none of the window's size.
geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
size_before=$(geometry)
import -window "$win" "$work/normal.png"
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool keydown shift
changed=0
for _ in $(seq 100); do
  import -window "$win" "$work/all.png"
  changed=$(compare -metric AE "$work/normal.png" "$work/all.png" null: 2>&1 || true)
  [ "${changed%%.*}" -gt 5000 ] 2>/dev/null && break
  sleep 0.05
done
if [ "${changed%%.*}" -gt 5000 ] 2>/dev/null; then
  echo "ok: ALL mode shows in the window ($changed pixels changed)"
else
  echo "FAILED: ALL mode hardly shows: $changed pixels changed"
  fail=1
fi
check "ALL mode keeps the window's size" "$size_before" "$(geometry)"
[ -n "$shot_out" ] && cp "$work/normal.png" "${shot_out%.png}-window.png" &&
  cp "$work/all.png" "${shot_out%.png}-all.png"
xdotool keyup shift
before=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
xdotool windowsize "$win" 900 600
geometry_changed() {
  after=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  [ "$before" != "$after" ]
}
wait_for "the resize" 30 geometry_changed || true
if [ "$before" != "$after" ]; then
  echo "ok: resized ($before -> $after)"
else
  echo "FAILED: resize had no effect"
  fail=1
fi
# A real XDND drag of two files from another program onto the window: they
# are appended in drop order, so the position text counts five.
cp "$work/02-untagged.mp3" "$work/dragged.mp3"
# Typed by hand, as README shows.
setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$work/dragged.mp3"
"$build/tests/drag-source" "$work/dragged.mp3" "$work/01-morning-light.mp3" >"$work/drag.out" 2>&1 &
source_pid=$!
started $source_pid
src=$(wait_window drag-source) || { cat "$work/drag.out"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$src" | sed 's/^/SRC_/')"
eval "$(xdotool getwindowgeometry --shell "$win" | sed 's/^/WIN_/')"
tx=$((WIN_X + WIN_WIDTH / 2)); ty=$((WIN_Y + WIN_HEIGHT / 2))
xdotool mousemove $((SRC_X + 60)) $((SRC_Y + 60)) sleep 0.2 mousedown 1 sleep 0.2 \
  mousemove $((SRC_X + 80)) $((SRC_Y + 80)) sleep 0.2 mousemove $((tx - 20)) $((ty - 20)) sleep 0.3 \
  mousemove "$tx" "$ty" sleep 0.3 mouseup 1
for _ in $(seq 100); do kill -0 "$source_pid" 2>/dev/null || break; sleep 0.05; done
kill "$source_pid" 2>/dev/null || true
for _ in $(seq 600); do grep -q '^1/5$' "$work/third.out" && break; sleep 0.05; done
if grep -q '^1/5$' "$work/third.out"; then
  echo "ok: a real drag from another program added the files ($(tr -d '\n' <"$work/drag.out"))"
else
  echo "FAILED: the dragged files did not arrive: $(cat "$work/drag.out")"
  fail=1
fi

# The close box, as the window manager offers it (openbox: Alt+F4). The
# key goes to whichever window has the focus, so give it back and try again
# if the first press went elsewhere.
for attempt in 1 2 3; do
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key alt+F4
  for _ in $(seq 300); do kill -0 "$editor" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$editor" 2>/dev/null || break
  echo "note: close attempt $attempt did not reach the window"
done
if kill -0 "$editor" 2>/dev/null; then
  kill "$editor"
  echo "FAILED: the editor did not end after its window was closed"
  tail -n 5 "$work/third.out" "$work/third.err"
  fail=1
else
  echo "ok: the close box ends the program"
fi
exit $fail
