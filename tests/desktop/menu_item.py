"""Chooses an item of a file manager's open context menu over AT-SPI.

    menu_item.py APP NAME   clicks the showing menu item NAME of the program
                            APP; exits 3 when there is none (for callers
                            that poll while the menu opens)
    menu_item.py APP        lists the names of its showing menu items
"""
import sys

import pyatspi


def showing_items(root, depth=0):
    for child in root:
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_MENU_ITEM and child.getState().contains(pyatspi.STATE_SHOWING):
            yield child
        # Menus sit below the application's windows; their depth is small.
        if depth < 12:
            yield from showing_items(child, depth + 1)


def main():
    app_name = sys.argv[1]
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == app_name]
    items = [item for app in apps for item in showing_items(app)]
    if len(sys.argv) == 2:
        print("\n".join(item.name for item in items))
        return 0
    for item in items:
        if item.name == sys.argv[2]:
            action = item.queryAction()
            action.doAction(0)
            return 0
    return 3


sys.exit(main())
