#!/usr/bin/env bash
# The item "Edit song information" in real file managers' context menus, as
# installed: an install into a scratch prefix (its folder name holds a space
# and a "$") on the data path, two MP3 files selected, the context menu
# opened from the keyboard, the item found over AT-SPI and chosen. One
# editor, the installed one, opens on both files in the order shown.
# pcmanfm (libfm's file-manager actions) and, when installed, Nemo. With
# PELKORIN_INSTALLED=PREFIX, the programs installed there (by the Debian
# package, in /usr) stand for the install.
#   menu-test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
here=$(cd "$(dirname "$0")" && pwd)

a11y=1
source "$here/session.sh"
need cmake Xvfb openbox xdotool xprop pcmanfm
start_desktop
start_a11y
export HOME="$work/home"
# Nemo keeps its settings in dconf; a test must not read or write the user's.
export GSETTINGS_BACKEND=memory
tree() { /usr/bin/python3 "$here/editor_tree.py" "$@"; }
menu() { /usr/bin/python3 "$here/menu_item.py" "$@"; }

if [ -n "${PELKORIN_INSTALLED:-}" ]; then
  prefix=$PELKORIN_INSTALLED
else
  prefix="$work/my \$prefix"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log"
fi
export XDG_DATA_DIRS="$prefix/share:/usr/share"

# Opens FOLDER in the file manager CLASS, started by the rest of the
# arguments (its process id in $fm_pid), and clicks an empty spot of its
# view, so that the view takes the keys: Control+A selects the folder's
# files, Shift+F10 opens their context menu.
open_folder() {
  # $class is read in the command that wait_for evaluates.
  # shellcheck disable=SC2034
  local class=$1 app=$2 folder=$3
  shift 3
  "$@" "$folder" >"$work/$app.log" 2>&1 &
  fm_pid=$!
  started $fm_pid
  local fm=""
  wait_for "$app opening" 60 eval 'fm=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | tail -n1); [ -n "$fm" ]' ||
    { cat "$work/$app.log"; return 1; }
  xdotool windowactivate --sync "$fm" 2>/dev/null || true
  eval "$(xdotool getwindowgeometry --shell "$fm" | sed 's/^/F_/')"
  xdotool mousemove $((F_X + F_WIDTH - 40)) $((F_Y + F_HEIGHT - 60)) click 1
}
close_folder() {
  kill "$fm_pid" 2>/dev/null || true
  wait "$fm_pid" 2>/dev/null || true
}

# FOLDER holds a file that is not MP3: with every file selected, the context
# menu has no item. APP is the file manager's name on the accessibility bus.
check_absent() {
  local app=$2
  open_folder "$@" || { fail=1; return; }
  # The menu is open once it offers to copy the selection.
  if wait_for "$app's menu opening" 30 \
    eval 'xdotool key ctrl+a shift+F10; poll 3 eval "menu \"\$app\" | grep -qx Copy" || { xdotool key Escape; false; }'; then
    check "$app does not offer the item for an MP3 file and a text file" "" \
      "$(menu "$app" | grep -x "Edit song information" || true)"
  else
    fail=1
  fi
  xdotool key Escape
  close_folder
}

# FOLDER holds two MP3 files: with both selected, the context menu has the
# item; it is chosen, and the editor that opens is checked.
try_file_manager() {
  local app=$2
  open_folder "$@" || { fail=1; return; }
  if ! wait_for "$app's menu offering the item" 30 \
    eval 'xdotool key ctrl+a shift+F10; poll 3 menu "$app" "Edit song information" || { xdotool key Escape; false; }'; then
    import -window root "$work/$app-menu.png" && echo "screen: $work/$app-menu.png (KEEP_WORK=1 keeps it)"
    fail=1
    return
  fi
  echo "ok: $app offers \"Edit song information\" for two MP3 files, and it was chosen"
  local editor
  editor=$(wait_window Pelkorin)
  if [ -z "$editor" ]; then
    echo "FAILED: no editor opened from $app: $(tail -n 5 "$work/$app.log")"
    fail=1
    return
  fi
  check "one editor window from $app" 1 "$(xdotool search --onlyvisible --name '^Pelkorin$' | wc -l)"
  local pid
  pid=$(xdotool getwindowpid "$editor")
  check "the program $app started is the installed one" "$prefix/bin/tracker-run" "$(readlink "/proc/$pid/exe")"
  local names
  names="$(tree texts | sed -n '1p;3p' | tr '\n' ' ')"
  tree press Next
  wait_for "the editor stepping to the second file" 30 eval '[ "$(tree texts | sed -n 1p)" = 2/2 ]' || true
  names+="$(tree texts | sed -n '1p;3p' | tr '\n' ' ')"
  check "the editor from $app has both files, in order" "1/2 a song.mp3 2/2 b song.mp3 " "$names"
  kill "$pid"
  wait_for "the editor closing" 30 eval '! kill -0 "$pid" 2>/dev/null' || true
  close_folder
}

mkdir -p "$HOME/pcmanfm" "$HOME/nemo" "$HOME/mixed"
for fm in pcmanfm nemo; do
  cp "$source/samples/01-morning-light.mp3" "$HOME/$fm/a song.mp3"
  cp "$source/samples/02-untagged.mp3" "$HOME/$fm/b song.mp3"
done
cp "$source/samples/01-morning-light.mp3" "$HOME/mixed/a song.mp3"
echo "Just some words, not music at all." >"$HOME/mixed/notes.txt"
# GTK 2 programs reach the accessibility bus through these modules.
GTK_MODULES=gail:atk-bridge check_absent pcmanfm pcmanfm "$HOME/mixed" pcmanfm --no-desktop
GTK_MODULES=gail:atk-bridge try_file_manager pcmanfm pcmanfm "$HOME/pcmanfm" pcmanfm --no-desktop
if command -v nemo >/dev/null; then
  check_absent nemo nemo "$HOME/mixed" nemo --no-desktop
  try_file_manager nemo nemo "$HOME/nemo" nemo --no-desktop
else
  echo "SKIP: nemo is not installed"
fi
exit $fail
