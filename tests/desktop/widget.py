#!/usr/bin/python3
# What a screen reader sees of a program's widgets, over AT-SPI.
#   widget.py APP where NAME     centre of the widget on screen: "X Y"
#   widget.py APP text NAME      its text (a field's or a label's)
#   widget.py APP focused NAME   exits 0 when it has the keyboard focus
#   widget.py APP labels         every label's text, one a line
import sys

import pyatspi


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


def main():
    app = application(sys.argv[1])
    if app is None:
        sys.exit(2)
    what = sys.argv[2]
    if what == "labels":
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_LABEL:
                print(text_of(node))
        return
    name = sys.argv[3]
    node = next((n for n in walk(app) if n.name == name), None)
    if node is None:
        sys.exit(3)
    if what == "where":
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2, box.width)
    elif what == "text":
        print(text_of(node))
    elif what == "focused":
        sys.exit(0 if node.getState().contains(pyatspi.STATE_FOCUSED) else 1)


main()
