#!/usr/bin/env bash
# The ALL cue reads in a light and in a dark theme: with ALL mode on, the
# position text "ALL" and the copy frame's label stand out from their tint
# at a contrast ratio of at least 4.5:1, measured from screenshots, in Qt's
# default style and in Adwaita-Dark (adwaita-qt6).
#   cue-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need Xvfb openbox xdotool xprop import compare
start_desktop
start_a11y
export HOME="$work/home"
mkdir -p "$HOME"
cp "$source/samples/01-morning-light.mp3" "$work/song.mp3"
tree() { /usr/bin/python3 "$here/editor_tree.py" "$@"; }

# Whether two screenshots in a row are the same: the window has drawn what
# its state shows.
settled() {
  import -window root -depth 8 "$work/screen.ppm"
  [ -e "$work/last.ppm" ] && compare -metric AE "$work/screen.ppm" "$work/last.ppm" null: 2>/dev/null
  local same=$?
  mv "$work/screen.ppm" "$work/last.ppm"
  return "$same"
}

measure_style() {
  local label=$1 style=$2
  QT_STYLE_OVERRIDE=$style "$build/tracker-run" "$work/song.mp3" >"$work/$label.out" 2>&1 &
  local pid=$!
  started $pid
  local win
  win=$(wait_window Pelkorin)
  [ -n "$win" ] || { echo "FAILED: no editor window ($label)"; cat "$work/$label.out"; fail=1; return; }
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool keydown shift
  wait_for "ALL mode ($label)" 30 eval '[ "$(tree texts | sed -n 1p)" = ALL ]' || { fail=1; return; }
  rm -f "$work/last.ppm"
  wait_for "the window drawing ALL mode ($label)" 30 settled || { fail=1; return; }
  xdotool keyup shift
  cp "$work/last.ppm" "$work/$label.ppm"
  local figures
  figures=$(/usr/bin/python3 "$here/cue_contrast.py" "$work/$label.ppm")
  while read -r what value rest; do
    if awk -v v="$value" 'BEGIN { exit !(v >= 4.5) }'; then
      echo "ok: $label: the $what text at $value:1 ($rest)"
    else
      echo "FAILED: $label: the $what text at only $value:1 ($rest)"
      fail=1
    fi
  done <<<"$figures"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

measure_style light ""
if [ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/styles/adwaita.so ] ||
  ls /usr/lib/*/qt6/plugins/styles/adwaita.so >/dev/null 2>&1; then
  measure_style dark Adwaita-Dark
else
  echo "SKIP: adwaita-qt6 is not installed"
fi
exit $fail
