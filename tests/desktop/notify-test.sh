#!/usr/bin/env bash
# The desktop entry's undo as a user meets it, with dunst, a real
# notification service: `pelkorin-history undo --notify` (what the entry's
# action runs) tells what it gave back, by the files' names, and offers
# "Redo"; chosen from dunst's menu, the redo is done and told. With nothing
# to undo it says so. What the service was sent is read off the session bus.
#   notify-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1 # a session bus of its own
source "$here/session.sh"
need Xvfb openbox dunst dunstctl dbus-monitor setfattr
start_desktop
export HOME="$work/home" XDG_STATE_HOME="$work/state"
mkdir -p "$HOME" "$work/music"

# dunst's menu of a notification's actions is a dmenu-like program: this one
# chooses the line that offers the redo.
cat >"$work/choose-redo" <<'CHOOSE'
#!/bin/sh
grep -m1 Redo
CHOOSE
chmod +x "$work/choose-redo"
mkdir -p "$XDG_CONFIG_HOME/dunst"
cat >"$XDG_CONFIG_HOME/dunst/dunstrc" <<DUNSTRC
[global]
    dmenu = $work/choose-redo
    markup = full
DUNSTRC
dunst -config "$XDG_CONFIG_HOME/dunst/dunstrc" >"$work/dunst.log" 2>&1 &
started $!
# Asked whether the name is taken, not through it: a call to it would have
# the bus start a service of its own.
served() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
  grep -q 'boolean true'; }
wait_for "dunst serving notifications" 60 served || { cat "$work/dunst.log"; exit 1; }
dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
  >"$work/sent" 2>&1 &
started $!
wait_for "the bus monitor starting" 60 grep -q NameAcquired "$work/sent" || exit 1

song="$work/music/01 Morning & Light.mp3"
cp "$source/samples/01-morning-light.mp3" "$song"
setfattr -n user.BEOS:TYPE -v '"MIMSaudio/x-mpeg\000"' "$song"
original=$(sha256sum <"$song")
printf 'type Tags Title Ours\nclick Save\n' >"$work/script"
QT_QPA_PLATFORM=offscreen "$build/tracker-run" --no-sniff --script "$work/script" "$song" \
  >/dev/null 2>"$work/editor.err" || { cat "$work/editor.err"; exit 1; }
saved=$(sha256sum <"$song")

"$build/pelkorin-history" undo --notify >"$work/undo.out" 2>&1 &
undo=$!
started $undo
shown() { [ "$(dunstctl count displayed 2>/dev/null)" -ge "$1" ]; }
wait_for "the undo's notification showing" 60 shown 1 || exit 1
check "the undo gave the song back" "$original" "$(sha256sum <"$song")"
sent=$(tr -s ' \n' ' ' <"$work/sent")
check "its summary" 1 "$(grep -c 'string "Pelkorin: undone"' "$work/sent")"
# dunst reads markup: the name's "&" goes as text.
check "its text names the file" 1 \
  "$(grep -c 'string "Save: 01 Morning &amp; Light.mp3 given back."' "$work/sent")"
case $sent in
*'string "action" string "Redo"'*) echo "ok: the redo offered as an action" ;;
*) echo "FAILED: no Redo action was offered: $sent"; fail=1 ;;
esac

dunstctl context
wait_for "the redo ending the command" 60 eval '! kill -0 $undo 2>/dev/null' || exit 1
wait "$undo" && status=0 || status=$?
check "the redo's status" 0 "$status"
check "the redo gave the save back" "$saved" "$(sha256sum <"$song")"
check "the redo's notification" 1 "$(grep -c 'string "Pelkorin: redone"' "$work/sent")"

# Nothing to undo, said plainly.
mkdir -p "$work/empty"
mkdir -m 700 "$work/empty/pelkorin"
XDG_STATE_HOME="$work/empty" "$build/pelkorin-history" undo --notify >/dev/null 2>&1 || true
wait_for "the second notification" 60 eval \
  'grep -q "string \"Pelkorin: nothing to undo\"" "$work/sent"' || fail=1
check "what nothing to undo says" 1 \
  "$(grep -c 'string "No save of Pelkorin is waiting to be undone."' "$work/sent")"
exit $fail
