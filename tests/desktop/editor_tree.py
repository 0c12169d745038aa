"""The editor window as a screen reader sees it over AT-SPI.

Used by the desktop tests with /usr/bin/python3 (python3-pyatspi) inside
the test's private session bus. As a program:
    editor_tree.py texts          prints the position, path and name texts
    editor_tree.py press NAME     presses the button or tab named NAME
"""
import sys
import time

import pyatspi


def editor(deadline=20.0):
    """The application called Pelkorin, once its window is in the tree."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Pelkorin" and app.childCount > 0:
                return app
        time.sleep(0.1)
    raise SystemExit("the editor did not appear on the accessibility bus")


def nodes(root):
    """Every node below root, depth first, in screen order."""
    for child in root:
        if child is None:
            continue
        yield child
        yield from nodes(child)


def find(root, role, name):
    for node in nodes(root):
        if node.getRole() == role and node.name == name:
            return node
    raise LookupError(f"no {pyatspi.Role(role)} named {name!r}")


def has(node, state):
    return node.getState().contains(state)


def file_texts(app):
    """The three texts of the "File" frame: position, path, name."""
    frame = find(app, pyatspi.ROLE_PANEL, "File")
    return [n.name for n in nodes(frame) if n.getRole() == pyatspi.ROLE_LABEL]


def press(app, name):
    for node in nodes(app):
        if node.name == name and node.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_PAGE_TAB):
            action = node.queryAction()
            for i in range(action.nActions):
                if action.getName(i) in ("Press", "press", "click"):
                    action.doAction(i)
                    return
            action.doAction(0)
            return
    raise LookupError(f"nothing to press named {name!r}")


def wait_until(what, deadline=10.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(0.05)
    return what()


if __name__ == "__main__":
    app = editor()
    if sys.argv[1:2] == ["texts"]:
        print("\n".join(file_texts(app)))
    elif sys.argv[1:2] == ["press"] and len(sys.argv) == 3:
        press(app, sys.argv[2])
    else:
        raise SystemExit(__doc__)
