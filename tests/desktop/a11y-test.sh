#!/usr/bin/env bash
# The editor over AT-SPI, as a screen reader reads it: on a private session
# bus with its accessibility bus, on a display of its own.
#   a11y-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${PELKORIN_TEST_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
  PELKORIN_TEST_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
source "$here/session.sh"
need Xvfb openbox xdotool xprop setfattr dbus-send dbus-update-activation-environment
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
start_desktop
start_a11y_bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export HOME="$work/home"

# A short file first; then one deep in folders with a long name, which the
# window, sized for the first, cannot show whole.
mkdir -p "$HOME/Music"
short="$HOME/Music/song.mp3"
deep="$HOME/Music/An Artist With A Rather Long Name/The Complete Recordings Of Many Years/Disc 1"
mkdir -p "$deep"
long="$deep/01 - A Song Whose Title Goes On And On Beyond Any Window.mp3"
cp "$source/samples/01-morning-light.mp3" "$short"
cp "$source/samples/03-cafe-latin1.mp3" "$long"

"$build/tracker-run" "$short" "$long" >"$work/editor.out" 2>"$work/editor.err" &
started $!
win=$(wait_window Pelkorin)
if [ -z "$win" ]; then
  echo "FAILED: the editor window did not appear"
  tail -n 5 "$work/editor.out" "$work/editor.err"
  exit 1
fi
/usr/bin/python3 "$here/a11y-test.py" "$long"
