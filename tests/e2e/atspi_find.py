#!/usr/bin/env python3
"""What a screen reader is told of the find bar.
    atspi_find.py PID field     prints, as JSON, the focused single-line text node of the program
                                (name, description, focused) or {} when none has the focus
    atspi_find.py PID listen    prints, one JSON line each, the description-changed events of the
                                program's nodes (role, name, description) until it is ended"""
import json
import sys

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def application(pid):
    for a in pyatspi.Registry.getDesktop(0):
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except Exception:  # an application going away while it is asked
            continue
    return None


def field(pid):
    app = application(pid)
    if app is None:
        print(json.dumps({"error": "no application with pid %d" % pid}))
        return 1
    out = {}
    for node in walk(app):
        states = node.getState()
        if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) \
                and not states.contains(pyatspi.STATE_MULTI_LINE) and states.contains(pyatspi.STATE_FOCUSED):
            out = {"name": node.name, "description": node.description, "focused": True}
            break
    print(json.dumps(out, ensure_ascii=False))
    return 0


def listen(pid):
    def told(event):
        try:
            source = event.source
            if source.get_process_id() != pid:
                return
            print(json.dumps({"role": source.getRoleName(), "name": source.name,
                              "description": source.description}, ensure_ascii=False), flush=True)
        except Exception:  # a node gone before it was asked
            pass

    pyatspi.Registry.registerEventListener(told, "object:property-change:accessible-description")
    print(json.dumps({"listening": True}), flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(field(int(sys.argv[1])) if sys.argv[2] == "field" else listen(int(sys.argv[1])))
