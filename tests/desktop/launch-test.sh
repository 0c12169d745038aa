#!/usr/bin/env bash
# Started as a program, with or without arguments, Pelkorin shows the
# install alert and nothing else; "Oki" (Return) ends it with status 0, and
# its only output is one empty line.
#   launch-test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
need Xvfb openbox xdotool xprop
start_desktop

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
launch "no arguments"
launch "arguments and files" some args /nonexistent.mp3
exit $fail
