#!/usr/bin/python3
"""Prints the accessibility tree of the application with the given process id,
as AT-SPI shows it to a screen reader: one line per element that is showing,
"<depth>\t<role>\t<name>". Exits 1 when no such application is on the bus.

Usage: zidi_accessible_tree.py <pid> [<max elements>]
Runs under the system interpreter, which has Debian's AT-SPI bindings."""
import sys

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


def main():
    pid = int(sys.argv[1])
    budget = [int(sys.argv[2]) if len(sys.argv) > 2 else 5000]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except gi.repository.GLib.Error:
            continue
        out = []
        walk(app, 0, budget, out)
        print("\n".join(out))
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
