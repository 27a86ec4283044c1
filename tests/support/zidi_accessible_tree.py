#!/usr/bin/python3
"""Prints the accessibility tree of the application with the given process id,
as AT-SPI shows it to a screen reader: one line per element that is showing,
"<depth>\t<role>\t<name>". Exits 1 when no such application is on the bus.
With --do, performs an action instead, as a screen reader or voice control
does: on the first showing element of that role and name, the action of that
name (case is ignored); exits 2 when there is no such element or action.
With --where, prints where that element is on the screen, "<x> <y> <width>
<height>", as a magnifier or a pointer-moving tool reads it; exits 2 when
there is no such element.

Usage: zidi_accessible_tree.py <pid> [<max elements>]
       zidi_accessible_tree.py <pid> --do <role> <name> <action>
       zidi_accessible_tree.py <pid> --where <role> <name>
Runs under the system interpreter, which has Debian's AT-SPI bindings."""
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, budget, out):
    if budget[0] <= 0:
        return
    try:
        states = node.get_state_set()
        if depth > 1 and not states.contains(Atspi.StateType.SHOWING):
            return
        budget[0] -= 1
        name = (node.get_name() or "").replace("\n", " ").replace("\t", " ")
        out.append(f"{depth}\t{node.get_role_name()}\t{name}")
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                walk(child, depth + 1, budget, out)
    except gi.repository.GLib.Error:
        pass


def find(node, role, name, depth=0):
    try:
        if depth > 1 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
            return None
        if node.get_role_name() == role and (node.get_name() or "") == name:
            return node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            found = find(child, role, name, depth + 1) if child is not None else None
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        pass
    return None


def act(app, role, name, action):
    node = find(app, role, name)
    if node is None:
        print(f"no showing {role} named {name!r}", file=sys.stderr)
        return 2
    # The action's own name, not the localized one; this version of the
    # bindings calls it deprecated but has no other.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        names = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
    for i, candidate in enumerate(names):
        if candidate.lower() == action.lower():
            return 0 if Atspi.Action.do_action(node, i) else 2
    print(f"{role} {name!r} has no action {action!r}, only {names}", file=sys.stderr)
    return 2


def where(app, role, name):
    node = find(app, role, name)
    if node is None:
        print(f"no showing {role} named {name!r}", file=sys.stderr)
        return 2
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    print(f"{box.x} {box.y} {box.width} {box.height}")
    return 0


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if app is None:
        return 1
    if len(sys.argv) == 6 and sys.argv[2] == "--do":
        return act(app, sys.argv[3], sys.argv[4], sys.argv[5])
    if len(sys.argv) == 5 and sys.argv[2] == "--where":
        return where(app, sys.argv[3], sys.argv[4])
    budget = [int(sys.argv[2]) if len(sys.argv) > 2 else 5000]
    out = []
    walk(app, 0, budget, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
