#!/usr/bin/env bash
# The editor over AT-SPI, as a screen reader reads it: on a private session
# bus with its accessibility bus, on a display of its own.
#   a11y-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop setfattr
start_desktop
start_a11y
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
win=$(wait_window Pelkorin) || { tail -n 5 "$work/editor.out" "$work/editor.err"; exit 1; }
/usr/bin/python3 "$here/a11y-test.py" "$long"
