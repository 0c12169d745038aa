#!/usr/bin/env bash
# The installed menu items read as each file manager reads them: the keys
# each format needs, MP3 files and every alias of their type, the item's
# name, and an Exec that starts the installed tracker-run with the files, in
# a prefix whose folder name holds a space and a "$". Nemo's and pcmanfm's
# are also chosen in the real programs (menu-test.sh); Dolphin's only here.
#   menu-files-test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
need cmake
/usr/bin/python3 -c 'import gi; from gi.repository import GLib' 2>/dev/null ||
  { echo "SKIP: python3-gi is not installed"; exit 77; }

prefix="$work/my \$prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
/usr/bin/python3 - "$prefix" <<'PY'
import os, sys
from gi.repository import GLib

prefix = sys.argv[1]
program = os.path.join(prefix, "bin", "tracker-run")
failed = False


def check(what, expected, actual):
    global failed
    if expected == actual:
        print(f"ok: {what}")
    else:
        print(f"FAILED: {what}: expected {expected!r}, got {actual!r}")
        failed = True


# The MP3 type and every alias shared-mime-info knows for it.
mp3 = {"audio/mpeg"}
with open("/usr/share/mime/aliases") as aliases:
    mp3 |= {alias for alias, canonical in (line.split() for line in aliases) if canonical == "audio/mpeg"}


def load(path):
    keys = GLib.KeyFile()
    keys.load_from_file(path, GLib.KeyFileFlags.NONE)
    return keys


def exec_argv(keys, group):
    # Each format splits its Exec as a shell does words in double quotes,
    # after the key file's own escapes.
    return GLib.shell_parse_argv(keys.get_string(group, "Exec"))[1]


def check_item(label, path, group, types_group, types_key):
    keys = load(path)
    check(f"{label}: the item's name", "Edit song information", keys.get_string(group, "Name"))
    types = set(t for t in keys.get_string_list(types_group, types_key) if t)
    check(f"{label}: MP3 files and the aliases of their type only", sorted(mp3), sorted(types))
    return keys


share = os.path.join(prefix, "share")

# The file-manager actions format (libfm, Caja): an action shows only
# through a profile listed in Profiles.
keys = check_item("file-manager action", os.path.join(share, "file-manager/actions/pelkorin.desktop"),
                  "Desktop Entry", "X-Action-Profile mp3", "MimeTypes")
check("file-manager action: Type", "Action", keys.get_string("Desktop Entry", "Type"))
check("file-manager action: its profile", ["mp3"], keys.get_string_list("Desktop Entry", "Profiles"))
check("file-manager action: Exec", [program, "%F"], exec_argv(keys, "X-Action-Profile mp3"))

# Nemo: Name, Exec, Selection and Mimetypes (or Extensions) are required.
keys = check_item("Nemo action", os.path.join(share, "nemo/actions/pelkorin.nemo_action"),
                  "Nemo Action", "Nemo Action", "Mimetypes")
check("Nemo action: active", True, keys.get_boolean("Nemo Action", "Active"))
check("Nemo action: any selection of files", "notnone", keys.get_string("Nemo Action", "Selection"))
check("Nemo action: Exec", [program, "%F"], exec_argv(keys, "Nemo Action"))
check("Nemo action: a theme icon", "audio-x-generic", keys.get_string("Nemo Action", "Icon-Name"))

# Dolphin: a service whose MimeType chooses the files, and its actions; KF5
# also wants the service type; a service menu is run only when executable.
for folder in ("kio/servicemenus", "kservices5/ServiceMenus"):
    path = os.path.join(share, folder, "pelkorin.desktop")
    label = f"Dolphin service menu in {folder}"
    keys = load(path)
    check(f"{label}: Type", "Service", keys.get_string("Desktop Entry", "Type"))
    check(f"{label}: KF5's service type", ["KonqPopupMenu/Plugin"],
          keys.get_string_list("Desktop Entry", "X-KDE-ServiceTypes"))
    actions = [a for a in keys.get_string_list("Desktop Entry", "Actions") if a]
    check(f"{label}: one action", 1, len(actions))
    group = f"Desktop Action {actions[0]}"
    check_item(label, path, group, "Desktop Entry", "MimeType")
    check(f"{label}: Exec", [program, "%F"], exec_argv(keys, group))
    check(f"{label}: a theme icon", "audio-x-generic", keys.get_string(group, "Icon"))
    check(f"{label}: executable", True, os.access(path, os.X_OK))

check("the program they start is installed", True, os.access(program, os.X_OK))
sys.exit(1 if failed else 0)
PY
