#!/usr/bin/env python3
"""What a screen reader is told of the program's controls.
    atspi_node.py PID field     prints, as JSON, the focused single-line text node of the program
                                (name, description, focused) or {} when none has the focus
    atspi_node.py PID focused   prints, as JSON, the node with the focus: its role, name, the
                                title of its window and, for a text, the caret offset; {} if none
    atspi_node.py PID named NAME  prints, as JSON, the first showing node named NAME: its role,
                                its text (or its first text's below it) and whether it is focused
    atspi_node.py PID listen    prints, one JSON line each, the description-changed events of the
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


def text_of(node):
    for below in walk(node):
        try:
            text = below.queryText()
        except NotImplementedError:
            continue
        return text.getText(0, -1), text.caretOffset
    return None, None


def window_of(node):
    while node is not None and node.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG):
        node = node.parent
    return node.name if node is not None else None


def focused(pid):
    app = application(pid)
    if app is None:
        print(json.dumps({"error": "no application with pid %d" % pid}))
        return 1
    out = {}
    for node in walk(app):
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            text, caret = text_of(node) if node.getRole() == pyatspi.ROLE_TEXT else (None, None)
            out = {"role": node.getRoleName(), "name": node.name, "window": window_of(node), "caret": caret}
            break
    print(json.dumps(out, ensure_ascii=False))
    return 0


def named(pid, name):
    app = application(pid)
    if app is None:
        print(json.dumps({"error": "no application with pid %d" % pid}))
        return 1
    out = {}
    for node in walk(app):
        states = node.getState()
        if node.name == name and states.contains(pyatspi.STATE_SHOWING):
            text, _ = text_of(node)
            out = {"role": node.getRoleName(), "text": text, "focused": states.contains(pyatspi.STATE_FOCUSED)}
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
    pid, mode = int(sys.argv[1]), sys.argv[2]
    if mode == "field":
        sys.exit(field(pid))
    if mode == "focused":
        sys.exit(focused(pid))
    if mode == "named":
        sys.exit(named(pid, sys.argv[3]))
    sys.exit(listen(pid))
