"""The editor window as a screen reader sees it over AT-SPI.

Used by the desktop tests with /usr/bin/python3 (python3-pyatspi) inside
the test's private session bus. As a program:
    editor_tree.py texts          prints the position, path and name texts
    editor_tree.py press NAME     presses the button or tab named NAME
    editor_tree.py where NAME     the widget's centre on screen and its width: "X Y W"
    editor_tree.py box NAME       the widget's place on screen: "X Y W H", its left top corner
    editor_tree.py text NAME      its text (a field's or a label's)
    editor_tree.py focused NAME   exits 0 when it has the keyboard focus
    editor_tree.py description NAME   what it tells beside its name
    editor_tree.py labels         every label's text, one a line
The last five look once and fail at once when the editor or the widget is
not there, for callers that poll.
"""
import sys
import time

import pyatspi


def editor(deadline=20.0):
    """The application called Pelkorin, once its window is in the tree."""
    end = time.monotonic() + deadline
    while True:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Pelkorin" and app.childCount > 0:
                return app
        if time.monotonic() >= end:
            raise SystemExit("the editor did not appear on the accessibility bus")
        time.sleep(0.1)


def nodes(root):
    """Every node below root, depth first, in screen order."""
    for child in root:
        if child is None:
            continue
        yield child
        yield from nodes(child)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


def named(root, name):
    node = next((n for n in nodes(root) if n.name == name), None)
    if node is None:
        raise SystemExit(3)
    return node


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
    command = sys.argv[1:2]
    looks_once = command in (["where"], ["box"], ["text"], ["focused"], ["description"], ["labels"])
    app = editor(0.0 if looks_once else 20.0)
    if command == ["texts"]:
        print("\n".join(file_texts(app)))
    elif command == ["press"] and len(sys.argv) == 3:
        press(app, sys.argv[2])
    elif command == ["labels"]:
        for node in nodes(app):
            if node.getRole() == pyatspi.ROLE_LABEL:
                print(text_of(node))
    elif looks_once and len(sys.argv) == 3:
        node = named(app, sys.argv[2])
        if command == ["where"]:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(box.x + box.width // 2, box.y + box.height // 2, box.width)
        elif command == ["box"]:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(box.x, box.y, box.width, box.height)
        elif command == ["text"]:
            print(text_of(node))
        elif command == ["description"]:
            print(node.description)
        else:
            sys.exit(0 if has(node, pyatspi.STATE_FOCUSED) else 1)
    else:
        raise SystemExit(__doc__)
