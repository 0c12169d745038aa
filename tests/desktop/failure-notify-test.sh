#!/usr/bin/env bash
# A failed ALL batch tells the desktop: real clicks (Shift held for ALL mode,
# the copy button pressed with the mouse) copy each file's tag Album into its
# attribute, two of the five files are immutable, and a real notification
# daemon (dunst) shows one notification that says 2 of 5 failed and names
# them, with no dialog. Needs root for chattr.
#   failure-notify-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop chattr setfattr dunst dunstctl dbus-send
[ "$(id -u)" -eq 0 ] || { echo "SKIP: chattr +i needs root"; exit 77; }
start_desktop
start_a11y
export HOME="$work/home"
mkdir -p "$HOME"
tree() { /usr/bin/python3 "$here/editor_tree.py" "$@"; }

songs=()
for i in 1 2 3 4 5; do
  song="$work/song$i.mp3"
  cp "$source/samples/01-morning-light.mp3" "$song"
  setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$song"
  songs+=("$song")
done
locked=("$work/song2.mp3" "$work/song4.mp3")
chattr +i "${locked[@]}" 2>/dev/null || { echo "SKIP: chattr +i does not work in $work"; exit 77; }
trap 'chattr -i "${locked[@]}" 2>/dev/null || true; cleanup' EXIT

# The notification daemon of this session, with its own default settings.
mkdir -p "$XDG_CONFIG_HOME/dunst"
: >"$XDG_CONFIG_HOME/dunst/dunstrc"
dunst -config "$XDG_CONFIG_HOME/dunst/dunstrc" >"$work/dunst.log" 2>&1 &
started $!
serving() {
  dbus-send --session --print-reply --dest=org.freedesktop.Notifications \
    /org/freedesktop/Notifications org.freedesktop.Notifications.GetServerInformation 2>/dev/null |
    grep -q dunst
}
wait_for "dunst serving notifications" 60 serving || { cat "$work/dunst.log"; exit 1; }

"$build/tracker-run" "${songs[@]}" >"$work/editor.out" 2>"$work/editor.err" &
started $!
win=$(wait_window Pelkorin)
[ -n "$win" ] || { echo "FAILED: the editor window did not appear"; cat "$work/editor.err"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || true
wait_for "the editor on the accessibility bus" 30 eval 'tree texts >/dev/null 2>&1' || exit 1
read -r x y _ < <(tree where "Copy Album to the right") || { echo "FAILED: no Album copy button"; exit 1; }
xdotool keydown shift
wait_for "ALL mode" 30 eval '[ "$(tree texts | sed -n 1p)" = ALL ]' || exit 1
xdotool mousemove "$x" "$y" click 1
xdotool keyup shift
wait_for "the batch's end" 60 eval '[ "$(tree texts | sed -n 1p)" = 5/5 ]' || exit 1

# dunst shows it in a window of its own, once.
wait_for "dunst showing a notification" 30 eval '[ "$(dunstctl count displayed)" = 1 ]' || {
  cat "$work/dunst.log"
  exit 1
}
shown=$(xdotool search --onlyvisible --classname Dunst 2>/dev/null | wc -l)
if [ "$shown" -ge 1 ]; then
  echo "ok: dunst's window shows the notification"
else
  echo "FAILED: no dunst window"
  fail=1
fi
dunstctl close
wait_for "the notification in dunst's history" 30 eval '[ "$(dunstctl count history)" = 1 ]' || exit 1
history=$(dunstctl history)
summary=$(/usr/bin/python3 -c 'import json, sys
n = json.loads(sys.stdin.read())["data"][0][0]
print(n["summary"]["data"]); print(n["body"]["data"])' <<<"$history")
check "it says how many failed of how many" "Pelkorin: 2 of 5 files could not be saved" \
  "$(sed -n 1p <<<"$summary")"
case "$(sed -n 2p <<<"$summary")" in
  "song2.mp3, song4.mp3: the file may not be changed"*) echo "ok: it names them and says why" ;;
  *) echo "FAILED: its body: $(sed -n '2,$p' <<<"$summary")"; fail=1 ;;
esac
if grep -q "pelkorin-history list --failures" <<<"$summary"; then
  echo "ok: it says where to see them all"
else
  echo "FAILED: no pointer to the list"
  fail=1
fi
check "one notification for the click" 0 "$(dunstctl count displayed)"
check "no dialog opened" 1 "$(xdotool search --onlyvisible --pid "$(xdotool getwindowpid "$win")" 2>/dev/null | wc -l)"
exit $fail
