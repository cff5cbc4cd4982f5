#!/usr/bin/env python3
"""Reads one window of a running program through AT-SPI, as a screen reader does.

    check_names.py PID TITLE [--showing NAME]... [--hidden NAME]...

The window named TITLE must be exposed as a window (frame, window or dialog); in it every
focusable control has a non-empty name, and no name holds an '&'. --showing and --hidden name
controls that must (must not) be reported as showing. No menu item's name is padded with
spaces. Exits 0 when all holds, 1 otherwise.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

WINDOW_ROLES = {Atspi.Role.FRAME, Atspi.Role.WINDOW, Atspi.Role.DIALOG}
MENU_ROLES = {Atspi.Role.MENU, Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM}


def wait_for(find, seconds=10.0):
    end = time.monotonic() + seconds
    while True:
        found = find()
        if found is not None or time.monotonic() > end:
            return found
        time.sleep(0.1)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue  # an application that left meanwhile
    return None


def window(app, title):
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is not None and w.get_name() == title and \
                w.get_state_set().contains(Atspi.StateType.SHOWING):
            return w
    return None


def walk(node, path, depth=0):
    """Yields (node, path) for the node and everything below it."""
    yield node, path
    if depth > 30:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, f"{path} > {child.get_role_name()} {child.get_name()!r}",
                            depth + 1)


def main(argv):
    pid, title = int(argv[1]), argv[2]
    showing, hidden = [], []
    rest = argv[3:]
    while rest:
        flag, name, rest = rest[0], rest[1], rest[2:]
        (showing if flag == "--showing" else hidden).append(name)

    Atspi.init()
    app = wait_for(lambda: application(pid))
    if app is None:
        print(f"the program (process {pid}) never appeared on the accessibility bus")
        return 1
    win = wait_for(lambda: window(app, title))
    if win is None:
        names = [app.get_child_at_index(i).get_name() for i in range(app.get_child_count())]
        print(f"no showing window {title!r}; the program shows {names}")
        return 1

    faults = []
    if win.get_role() not in WINDOW_ROLES:
        faults.append(f"the window {title!r} is exposed as a {win.get_role_name()}")
    focusable = 0
    by_name = {}
    for node, path in walk(win, f"{win.get_role_name()} {title!r}"):
        name = node.get_name() or ""
        states = node.get_state_set()
        by_name.setdefault(name, []).append(states.contains(Atspi.StateType.SHOWING))
        if "&" in name:
            faults.append(f"a name holds '&': {path}")
        # A caption's padding (a topic name's 31-character field) is not read out.
        if node.get_role() in MENU_ROLES and name != name.strip():
            faults.append(f"a name is padded with spaces: {path}")
        if states.contains(Atspi.StateType.FOCUSABLE):
            focusable += 1
            if not name.strip():
                faults.append(f"a focusable control has no name: {path}")
    if focusable == 0:
        faults.append("no focusable control was found")
    for name in showing:
        if not any(by_name.get(name, [])):
            faults.append(f"{name!r} is not reported as showing")
    for name in hidden:
        if name not in by_name:
            faults.append(f"no control is named {name!r}")
        elif any(by_name[name]):
            faults.append(f"{name!r} is reported as showing")

    for fault in faults:
        print(fault)
    print(f"{title!r}: {focusable} focusable controls read, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
