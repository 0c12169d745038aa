#!/usr/bin/env bash
# The editor in a Wayland session as a GNOME, KDE or sway user meets it:
# weston (headless) with XWayland, Qt's Wayland plug-in installed and
# XDG_SESSION_TYPE=wayland.
# - With XWayland there the editor takes X11: it opens at the remembered
#   place (where an ended program's window is still registered), a second
#   invocation opens 24 px down and right of the first (weston's window
#   manager lists no windows), and closing both leaves the remembered place
#   as it was and the registry of shown windows empty.
# - Wayland alone (no DISPLAY): the window shows on Wayland and works, and
#   closing it leaves the remembered place as it was, since Wayland tells no
#   program where its window stands.
#   wayland-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
need weston Xwayland xdotool xwininfo xprop
if ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-*.so >/dev/null 2>&1; then
  echo "SKIP: Qt's Wayland plug-in (qt6-wayland) is not installed"
  exit 77
fi
# XWayland's socket goes where every X server's does.
if [ ! -d /tmp/.X11-unix ] && ! mkdir -m 1777 /tmp/.X11-unix 2>/dev/null; then
  echo "SKIP: no /tmp/.X11-unix for XWayland's socket"
  exit 77
fi

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_SESSION_TYPE=wayland
export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME"
socket=wayland-pelkorin
weston --backend=headless-backend.so --xwayland --socket="$socket" --width=1280 --height=1024 \
  --idle-time=0 --log="$work/weston.log" >"$work/weston.out" 2>&1 &
started $!
xserver() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" 2>/dev/null | head -n1; }
if ! poll 30 eval '[ -S "$XDG_RUNTIME_DIR/$socket" ] && [ -n "$(xserver)" ]'; then
  echo "SKIP: weston with XWayland did not start"
  cat "$work/weston.log" "$work/weston.out" 2>/dev/null | tail -n 20
  exit 77
fi
xdisplay=$(xserver)
export WAYLAND_DISPLAY=$socket
# weston starts XWayland for the first X program, and manages its windows
# once its window manager has announced itself: a window mapped before is
# placed as one that asked for no place.
wm_ready() { DISPLAY=$xdisplay xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for "weston's window manager for XWayland" 60 wm_ready || exit 1

cp "$source/samples/01-morning-light.mp3" "$work/one.mp3"
cp "$source/samples/02-untagged.mp3" "$work/two.mp3"
settings="$XDG_CONFIG_HOME/Brevikstad-Pelkorin"
frame_of() { sed -n 's/.*"frame": \[\([-0-9.]*\), \([-0-9.]*\),.*/\1 \2/p' "$1" | head -n1; }

# weston 10 places the first window a fresh XWayland maps where it likes,
# whatever place it asked for (the windows after it get theirs): one opens
# and closes before the test's.
printf 'close\n' >"$work/close.script"
DISPLAY=$xdisplay "$build/tracker-run" --script "$work/close.script" "$work/one.mp3" >/dev/null 2>&1

# The remembered place, as a user left it.
printf 'move 300 200\n' >"$work/place.script"
QT_QPA_PLATFORM=offscreen "$build/tracker-run" --script "$work/place.script" "$work/one.mp3" >/dev/null 2>&1
cp "$settings" "$work/remembered"

# XWayland's shown windows titled Pelkorin; the one of the program PID; a
# window's content corner, "X Y".
editors() { DISPLAY=$xdisplay xdotool search --onlyvisible --name '^Pelkorin$' 2>/dev/null; }
window_of() {
  local win
  for win in $(editors); do
    [ "$(DISPLAY=$xdisplay xdotool getwindowpid "$win" 2>/dev/null)" = "$1" ] && echo "$win"
  done
  return 0
}
corner() {
  DISPLAY=$xdisplay xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}
# A window of a program that has ended (killed, say) still stands in the
# registry at the remembered place: it is no window, and goes.
sleep 0 &
dead=$!
wait "$dead" || true
[ -d "$XDG_RUNTIME_DIR/pelkorin-windows" ] || mkdir -m 700 "$XDG_RUNTIME_DIR/pelkorin-windows"
echo "300 200" >"$XDG_RUNTIME_DIR/pelkorin-windows/$dead-1"

# weston draws its title bar and border around a window it places at the
# asked corner: the content lies that much further in. Near a corner the
# editor may ask for (the remembered place, a cascade step from it).
near_asked() {
  local x=$1 y=$2 step
  for step in 0 24 48; do
    if [ "$x" -ge $((300 + step)) ] && [ "$x" -lt $((332 + step)) ] &&
      [ "$y" -ge $((200 + step)) ] && [ "$y" -lt $((248 + step)) ]; then
      return 0
    fi
  done
  return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }
# open NAME FILE: the editor on FILE through XWayland (a Wayland session's
# programs reach it by DISPLAY); sets pid, win, x and y (its corner).
# Under load weston 10 now and then places a window where it likes,
# although the window asked for its place before it was mapped (weston's
# log shows the map request at the asked corner and the size hints name
# it, and weston never moves the frame there): such an opening is closed,
# the remembered place put back, and the window opened again.
open() {
  local name=$1 file=$2
  for _ in 1 2 3 4 5; do
    DISPLAY=$xdisplay "$build/tracker-run" "$file" >"$work/$name.out" 2>&1 &
    pid=$!
    started $pid
    win=""
    if ! poll 60 eval 'win=$(window_of "$pid"); [ -n "$win" ]'; then
      echo "FAILED: no $name window on XWayland"
      cat "$work/$name.out"
      exit 1
    fi
    read -r x y < <(corner "$win")
    near_asked "$x" "$y" && return 0
    echo "note: weston placed the $name window itself (at $x,$y): opening it again"
    DISPLAY=$xdisplay "$build/tests/close-box" "$win"
    wait_for "the misplaced window closing" 30 ended "$pid" || exit 1
    cp "$work/remembered" "$settings"
  done
  echo "FAILED: weston never placed the $name window where it asked"
  exit 1
}
open first "$work/one.mp3"
first_pid=$pid first_win=$win first_x=$x first_y=$y
check "the first window opens at the remembered place (its content inside weston's frame)" \
  "yes" "$([ "$first_x" -lt 332 ] && [ "$first_y" -lt 248 ] && echo yes || echo "no: at $first_x,$first_y")"
open second "$work/two.mp3"
second_pid=$pid second_win=$win
check "the second window is 24 px down and right of the first" "24 24" "$((x - first_x)) $((y - first_y))"

# Closed by weston's close box, the second first: the place last stored is
# the first window's.
DISPLAY=$xdisplay "$build/tests/close-box" "$second_win"
wait_for "the second window closing" 30 ended "$second_pid" || fail=1
DISPLAY=$xdisplay "$build/tests/close-box" "$first_win"
wait_for "the first window closing" 30 ended "$first_pid" || fail=1
if cmp -s "$settings" "$work/remembered"; then
  echo "ok: closing the windows left the remembered place as it was"
else
  echo "FAILED: closing the windows changed the remembered place"
  fail=1
fi
check "closed windows leave the registry of shown windows" "" "$(ls "$XDG_RUNTIME_DIR/pelkorin-windows")"

# Wayland alone: an edit saved there, and the place left as it was.
printf 'show\ntype Tags Title On Wayland\nclick Save\nclose\n' >"$work/wayland.script"
status=0
"$build/tracker-run" --script "$work/wayland.script" "$work/one.mp3" >"$work/wayland.out" 2>"$work/wayland.err" || status=$?
check "on Wayland alone the replay ends well" "0" "$status"
[ "$status" = 0 ] || cat "$work/wayland.err"
check "the window shows on Wayland, which tells it no place" "0 0" "$(frame_of "$work/wayland.err")"
check "and its Save writes the tag" "On Wayland" "$(tail -c 125 "$work/one.mp3" | head -c 10)"
if cmp -s "$settings" "$work/remembered"; then
  echo "ok: closing on Wayland left the remembered place as it was"
else
  echo "FAILED: closing on Wayland changed the remembered place"
  fail=1
fi
exit $fail
