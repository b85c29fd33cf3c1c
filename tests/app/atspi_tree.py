#!/usr/bin/env python3
"""Reads a program through the accessibility bus (AT-SPI), as a screen reader does.

  atspi_tree.py tree PID      prints the accessibility tree of the application whose process
                              is PID as one JSON object, or nothing when no such application
                              is on the bus (yet)
  atspi_tree.py press PID ROLE NAME
                              does the Press action of the application's first showing
                              node of ROLE named NAME, as a screen reader's press does;
                              ends with status 1 when there is none or it has no Press
  atspi_tree.py listen        prints "listening", then each event a screen reader hears of a
                              text or a status (a name that changes, an object that shows or
                              appears, an announcement) as one JSON line, until ended; an
                              object gone by then keeps the role and process it had

Each node: role, name, states (the ones a reader acts on), extents on the screen
([x, y, width, height]) where it has them, children.
"""

import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

STATES = {
    Atspi.StateType.SHOWING: "showing",
    Atspi.StateType.FOCUSABLE: "focusable",
    Atspi.StateType.FOCUSED: "focused",
    Atspi.StateType.CHECKED: "checked",
    Atspi.StateType.SELECTED: "selected",
    Atspi.StateType.EDITABLE: "editable",
}
# A page or a window far larger than this is not what the tests read.
MAX_DEPTH = 60
MAX_CHILDREN = 200


def text_or_empty(call):
    try:
        return call() or ""
    except GLib.Error:
        return ""


def describe(node):
    states = []
    try:
        state_set = node.get_state_set()
        states = [label for state, label in STATES.items() if state_set.contains(state)]
    except GLib.Error:
        pass
    result = {
        "role": text_or_empty(node.get_role_name),
        "name": text_or_empty(node.get_name),
        "states": states,
    }
    try:
        result["interfaces"] = list(node.get_interfaces())
    except GLib.Error:
        pass
    try:
        text = node.get_text_iface()
        if text is not None:
            result["text"] = text.get_text(0, -1)
    except GLib.Error:
        pass
    try:
        component = node.get_component_iface()
        if component is not None:
            box = component.get_extents(Atspi.CoordType.SCREEN)
            result["extents"] = [box.x, box.y, box.width, box.height]
    except GLib.Error:
        pass
    return result


def tree(node, depth=0):
    result = describe(node)
    children = []
    if depth < MAX_DEPTH:
        try:
            count = min(node.get_child_count(), MAX_CHILDREN)
        except GLib.Error:
            count = 0
        for index in range(count):
            try:
                child = node.get_child_at_index(index)
            except GLib.Error:
                continue
            if child is not None:
                children.append(tree(child, depth + 1))
    result["children"] = children
    return result


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def print_tree(pid):
    app = application(pid)
    if app is not None:
        print(json.dumps(tree(app)))


def find_showing(node, role, name, depth=0):
    try:
        if (
            node.get_role_name() == role
            and node.get_name() == name
            and node.get_state_set().contains(Atspi.StateType.SHOWING)
        ):
            return node
        count = min(node.get_child_count(), MAX_CHILDREN)
    except GLib.Error:
        return None
    if depth >= MAX_DEPTH:
        return None
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except GLib.Error:
            continue
        if child is not None:
            found = find_showing(child, role, name, depth + 1)
            if found is not None:
                return found
    return None


def grab_focus(pid, role, name):
    app = application(pid)
    node = find_showing(app, role, name) if app is not None else None
    if node is None:
        print(f"no showing {role} named {name!r}", file=sys.stderr)
        return 1
    try:
        component = node.get_component_iface()
        if component is not None and component.grab_focus():
            return 0
    except GLib.Error as error:
        print(f"grab_focus failed: {error}", file=sys.stderr)
        return 1
    print(f"the {role} named {name!r} did not take the focus", file=sys.stderr)
    return 1


def press(pid, role, name):
    app = application(pid)
    node = find_showing(app, role, name) if app is not None else None
    if node is None:
        print(f"no showing {role} named {name!r}", file=sys.stderr)
        return 1
    try:
        # Debian 12's binding marks the action calls deprecated but has no others.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            for index in range(node.get_n_actions()):
                if node.get_action_name(index).lower() == "press":
                    node.do_action(index)
                    return 0
    except GLib.Error:
        pass
    print(f"the {role} named {name!r} has no Press action", file=sys.stderr)
    return 1


EVENTS = (
    "object:property-change:accessible-name",
    "object:state-changed:showing",
    "object:children-changed",
    "object:announcement",
)


def listen():
    # A reader keeps what it learnt of an object: an object that is gone by the time its event is
    # read still has the role it had (Orca then speaks the role with an empty name).
    roles = {}
    pids = {}

    def heard(event):
        source = event.source
        try:
            pid = source.get_process_id()
        except GLib.Error:
            pid = pids.get(source, 0)
        role = text_or_empty(source.get_role_name)
        if role:
            roles[source] = role
            pids[source] = pid
        else:
            role = roles.get(source, "")
        line = {
            "type": event.type,
            "pid": pid,
            "detail": event.detail1,
            "role": role,
            "name": text_or_empty(source.get_name),
        }
        child = event.any_data
        if isinstance(child, Atspi.Accessible):
            line["child"] = {
                "role": text_or_empty(child.get_role_name),
                "name": text_or_empty(child.get_name),
            }
        elif isinstance(child, str):
            line["data"] = child
        print(json.dumps(line), flush=True)

    listener = Atspi.EventListener.new(heard)
    for event in EVENTS:
        listener.register(event)
    print("listening", flush=True)
    GLib.MainLoop().run()


def main():
    # A program that does not answer makes a failure, not a hang: 2 s a call instead of 25.
    Atspi.set_timeout(2000, 10000)
    if len(sys.argv) == 3 and sys.argv[1] == "tree":
        print_tree(int(sys.argv[2]))
    elif len(sys.argv) == 5 and sys.argv[1] == "press":
        return press(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 5 and sys.argv[1] == "focus":
        return grab_focus(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 2 and sys.argv[1] == "listen":
        listen()
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
