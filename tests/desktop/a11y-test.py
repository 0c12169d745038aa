"""The editor as a screen reader meets it, over AT-SPI (run by a11y-test.sh).

    a11y-test.py LONG_PATH_FILE
The editor shows a short-named file first; LONG_PATH_FILE is its second file.
"""
import os
import subprocess
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_tree import editor, file_texts, find, has, nodes, press, wait_until  # noqa: E402

long_file = sys.argv[1]
failures = 0


def check(what, expected, actual):
    global failures
    if expected == actual:
        print(f"ok: {what}")
    else:
        print(f"FAILED: {what}: expected {expected!r}, got {actual!r}")
        failures += 1


app = editor()
SELECTED = pyatspi.STATE_SELECTED

# Each side's tab list: the tabs by their accessible names, the current one
# SELECTED; the two "Form" tabs told apart.
lists = [n for n in nodes(app) if n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST]
tabs = [[(t.name, has(t, SELECTED)) for t in tl if t.getRole() == pyatspi.ROLE_PAGE_TAB] for tl in lists]
check("the tab lists and their selected tabs",
      [[("Tags", True), ("Left Form", False)], [("Attributes", True), ("Right Form", False)]], tabs)
press(app, "Left Form")
left = lists[0]
check("choosing the left Form tab moves SELECTED to it",
      [("Tags", False), ("Left Form", True)],
      wait_until(lambda: [(t.name, has(t, SELECTED)) for t in left if t.getRole() == pyatspi.ROLE_PAGE_TAB]
                 if has(find(left, pyatspi.ROLE_PAGE_TAB, "Left Form"), SELECTED) else None)
      or [(t.name, has(t, SELECTED)) for t in left])
check("the right side stays on its first tab", True,
      has(find(lists[1], pyatspi.ROLE_PAGE_TAB, "Attributes"), SELECTED))
check("the left Form fields are named for their side", pyatspi.ROLE_TEXT,
      find(app, pyatspi.ROLE_TEXT, "Left Form Artist").getRole())

# The position text says what it counts.
frame = find(app, pyatspi.ROLE_PANEL, "File")
labels = [n for n in nodes(frame) if n.getRole() == pyatspi.ROLE_LABEL]
position = labels[0]
check("the position text", "1/2", position.name)
description = position.description
check("the position text's description says what it counts", True,
      "number of files" in description.lower() and "current file" in description.lower())

# ALL mode: held Shift turns it on (every change of the modifiers switches
# it); the copy buttons then say that they act on every file.
copies = [n for n in nodes(find(app, pyatspi.ROLE_PANEL, "copy")) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
check("twelve copy buttons", 12, len(copies))
check("outside ALL mode the copy buttons have no description", {""}, {b.description for b in copies})
subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Pelkorin$", "windowactivate", "--sync"],
               check=False)
subprocess.run(["xdotool", "keydown", "shift"], check=True)
every = wait_until(lambda: {b.description for b in copies} if copies[0].description else None)
check("in ALL mode every copy button says it acts on every file",
      {"ALL mode: acts on every file of the selection"}, every)
check("the position text reads ALL", "ALL", wait_until(lambda: position.name if position.name == "ALL" else None))
subprocess.run(["xdotool", "keyup", "shift"], check=True)
check("leaving ALL mode takes the descriptions away", {""},
      wait_until(lambda: {b.description for b in copies} if not copies[0].description else None))

# A long path and name: cut in the middle on screen, whole to a screen reader.
press(app, "Next")
folder, name = os.path.dirname(long_file) + "/", os.path.basename(long_file)
wait_until(lambda: file_texts(app)[2] == name)
texts = [n for n in nodes(frame) if n.getRole() == pyatspi.ROLE_LABEL]
check("the path view's name and description are the whole path", (folder, folder),
      wait_until(lambda: (texts[1].name, texts[1].description) if texts[1].description else None)
      or (texts[1].name, texts[1].description))
check("the name view's name and description are the whole name", (name, name),
      wait_until(lambda: (texts[2].name, texts[2].description) if texts[2].description else None)
      or (texts[2].name, texts[2].description))
check("the position text keeps its own description", description, texts[0].description)

sys.exit(1 if failures else 0)
