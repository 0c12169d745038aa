#!/usr/bin/env bash
# Started as a program, with or without arguments, Pelkorin shows the
# install alert and nothing else (its text, read over AT-SPI, tells how to
# install and open it on Linux); "Oki" (Return) ends it with status 0, and
# its only output is one empty line.
#   launch-test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop
start_desktop
start_a11y

# The one visible window of the program, once the window manager has it.
alert_window() {
  local win
  win=$(xdotool search --onlyvisible --class Pelkorin 2>/dev/null | head -n1)
  [ -n "$win" ] && xprop -id "$win" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q ACTION && echo "$win"
}
launch() {  # launch NAME ARGUMENT...
  local name=$1 alert status
  shift
  "$build/Pelkorin" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local app=$!
  started $app
  if ! alert=$(poll 60 alert_window); then
    echo "FAILED: $name: no alert: $(cat "$work/$name.err")"
    fail=1
    return
  fi
  check "$name: one window" "1" "$(xdotool search --onlyvisible --class Pelkorin | wc -l)"
  local text
  poll 30 eval 'text=$(/usr/bin/python3 "$here/editor_tree.py" labels 2>/dev/null | tr "\n" "|"); [ -n "$text" ]' || true
  check "$name: the alert's text" "$alert_text" "$text"
  # The key goes where the focus is once openbox has made the alert active.
  xdotool windowactivate --sync "$alert"
  xdotool key Return
  if poll 60 eval '! kill -0 $app 2>/dev/null'; then
    status=0
    wait $app || status=$?
    check "$name: Oki ends it with status 0" "0" "$status"
  else
    echo "FAILED: $name: still running after Oki"
    fail=1
  fi
  check "$name: its output is one empty line" "0a" "$(od -An -tx1 "$work/$name.out" | tr -d ' \n')"
}
# Its three parts, a line each here ("|"), with an empty line between.
alert_text="Pelkorin v001||ID3v1 tags and Song attributes of MP3 files, by Brevikstad.||To install, run in the source folder|./package.sh && sudo apt install ./dist/pelkorin_*.deb|then select MP3 files in the file manager and|choose \"Edit song information\"|"
launch "no arguments"
launch "arguments and files" some args /nonexistent.mp3
exit $fail
