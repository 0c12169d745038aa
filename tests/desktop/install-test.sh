#!/usr/bin/env bash
# The installed desktop entry: an install into a prefix that is not on PATH
# (its folder name holds a space and a "$"), an entry that
# desktop-file-validate accepts, started the way a launcher starts it: GIO
# reads the entry and substitutes %F with a file. The program that starts
# must be the installed one, with the add-on installed beside it.
#   install-test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
need cmake desktop-file-validate
/usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0"); from gi.repository import Gio' 2>/dev/null ||
  { echo "SKIP: python3-gi is not installed"; exit 77; }

prefix="$work/my \$prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
entry="$prefix/share/applications/pelkorin.desktop"
if desktop-file-validate "$entry" >"$work/validate.log" 2>&1 && [ ! -s "$work/validate.log" ]; then
  echo "ok: desktop-file-validate finds nothing to say"
else
  echo "FAILED: desktop-file-validate: $(cat "$work/validate.log")"
  fail=1
fi
check "the entry claims no file type" "" "$(grep '^MimeType=' "$entry" || true)"

# Launched with an MP3 file, off screen and with a PATH that has no
# tracker-run, as a menu or file manager does it.
song="$work/a song.mp3"
cp "$here/../../samples/01-morning-light.mp3" "$song"
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config"
PATH=/usr/bin:/bin /usr/bin/python3 - "$entry" "$song" "$work/launched.out" >"$work/launch.log" 2>&1 <<'PY' &
import os, sys, time
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib

entry, song, out = sys.argv[1:]
app = Gio.DesktopAppInfo.new_from_filename(entry)
started = []
log = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
app.launch_uris_as_manager_with_fds(
    [Gio.File.new_for_path(song).get_uri()], None,
    GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD, None, None,
    lambda info, pid, data: started.append(pid), None, -1, log, log)
print(started[0], flush=True)
os.waitpid(started[0], 0)
PY
launcher=$!
started $launcher
pid=""
for _ in $(seq 200); do pid=$(head -n1 "$work/launch.log" 2>/dev/null || true); [ -n "$pid" ] && break; sleep 0.05; done
[ -n "$pid" ] && started "$pid"
for _ in $(seq 400); do grep -q '^window shown.$' "$work/launched.out" 2>/dev/null && break; sleep 0.05; done
if grep -q '^window shown.$' "$work/launched.out" 2>/dev/null; then
  echo "ok: the entry started the editor on the file"
else
  echo "FAILED: the entry did not start the editor: $(cat "$work/launch.log" "$work/launched.out" 2>/dev/null)"
  fail=1
fi
check "it loaded the file given for %F" "1/1" "$(grep -x '1/1' "$work/launched.out" | head -n1 || true)"
check "the program started is the installed one" "$prefix/bin/tracker-run" \
  "$(readlink "/proc/$pid/exe" 2>/dev/null || echo "(gone)")"
# The entry's action, as a launcher's menu starts it, gives the last save back.
export XDG_STATE_HOME="$work/state"
saved="$work/saved.mp3"
cp "$here/../../samples/01-morning-light.mp3" "$saved"
printf 'type Attributes Album Saved\nclick Save\n' >"$work/save.script"
"$prefix/bin/tracker-run" --script "$work/save.script" "$saved" >"$work/save.out"
album() { getfattr --absolute-names --only-values -n user.Album "$saved" 2>/dev/null | tr -d '\0'; }
check "the save wrote the Album" "CSTRSaved" "$(album)"
PATH=/usr/bin:/bin /usr/bin/python3 - "$entry" "$work/action.name" >"$work/action.log" 2>&1 <<'PY'
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio

app = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
with open(sys.argv[2], "w") as out:
    print(app.get_action_name("undo-last"), file=out)
app.launch_action("undo-last", None)
PY
check "the entry offers the action" "Undo the last Pelkorin change" "$(cat "$work/action.name")"
# The launcher starts the action and does not wait for it.
poll 10 eval '[ -z "$(album)" ]' || true
check "the action took the saved Album away again" "" "$(album)"
exit $fail
