#!/usr/bin/env bash
# Two invocations on a real desktop: the second window opens where the
# remembered place would put it over the first, so it opens a step down and
# to the right, and both show. Here the registry of shown windows is a link
# to another folder, which is not used (nothing is written through it): the
# window manager's list tells where the first window stands. The remembered place is the user's: opening
# the cascaded window does not write it, and closing the windows in the
# order they opened leaves the first one's corner for the next opening.
#   cascade-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
need Xvfb openbox xdotool xprop xwininfo
start_desktop
cp "$source/samples/01-morning-light.mp3" "$work/one.mp3"
cp "$source/samples/02-untagged.mp3" "$work/two.mp3"
settings="$XDG_CONFIG_HOME/Brevikstad-Pelkorin"
frame_of() { sed -n 's/.*"frame": \[\([-0-9.]*\), \([-0-9.]*\),.*/\1 \2/p' "$1" | head -n1; }

mkdir -m 700 "$work/elsewhere"
ln -s "$work/elsewhere" "$XDG_RUNTIME_DIR/pelkorin-windows"

# The remembered place, as a user left it.
printf 'move 300 200\n' >"$work/place.script"
"$build/tracker-run" --script "$work/place.script" "$work/one.mp3" >/dev/null 2>&1
cp "$settings" "$work/remembered"

# The shown windows titled Pelkorin that the window manager manages, one a
# line: "ID PID".
editors() {
  local win
  for win in $(xdotool search --onlyvisible --name '^Pelkorin$' 2>/dev/null); do
    xprop -id "$win" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q ACTION || continue
    echo "$win $(xdotool getwindowpid "$win")"
  done
}
# Their content's corners, "X,Y", in order.
corners() {
  local win pid
  editors | while read -r win pid; do
    xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x "," y }'
  done | sort
}
# What each editor's window received, for a check that fails.
PELKORIN_EVENT_LOG=$work/first.events "$build/tracker-run" "$work/one.mp3" >"$work/first.out" 2>&1 &
first=$!
started $first
[ -n "$(wait_window Pelkorin)" ] || { echo "FAILED: the first window did not appear"; exit 1; }
PELKORIN_EVENT_LOG=$work/second.events "$build/tracker-run" "$work/two.mp3" >"$work/second.out" 2>&1 &
second=$!
started $second
wait_for "a second window showing" 60 eval '[ "$(corners | wc -l)" -eq 2 ]' || { corners; exit 1; }
check "two windows, the second a step down and right" "300,200 324,224" "$(corners | tr '\n' ' ' | sed 's/ $//')"
if cmp -s "$settings" "$work/remembered"; then
  echo "ok: opening the second window left the remembered place as it was"
else
  echo "FAILED: the remembered place changed when the second window opened"
  fail=1
fi

# Closes the window of the program PID as its close box does (the message
# the window manager sends, to that window) and waits for the program to
# end. Alt+F4 would close whichever window openbox has focused when it reads
# the key, after a `windowactivate --sync` that exits 0 also when the window
# never became active; and the session's first synthetic key switches the
# server's keymap, on which openbox drops its key grabs, Alt+F4 among them,
# and takes them again.
ended() { ! kill -0 "$1" 2>/dev/null; }
close() {
  local pid=$1 events=$2 win
  win=$(editors | awk -v pid="$pid" '$2 == pid { print $1 }')
  [ -n "$win" ] || { echo "FAILED: no window of $pid"; return 1; }
  "$build/tests/close-box" "$win"
  wait_for "the window closing" 30 ended "$pid" && return 0
  echo "the active window: $(xdotool getactivewindow 2>&1), the editors: $(editors | tr '\n' ' ')"
  echo "what the window of $pid received last:"
  tail -n 8 "$events"
  return 1
}
check "nothing was written through the link" "" "$(ls -A "$work/elsewhere")"
close "$second" "$work/second.events" || fail=1
close "$first" "$work/first.events" || fail=1
printf 'show\n' >"$work/show.script"
"$build/tracker-run" --script "$work/show.script" "$work/one.mp3" >/dev/null 2>"$work/reopened.err"
check "the next opening is at the first window's corner" "300 200" "$(frame_of "$work/reopened.err")"
exit $fail
