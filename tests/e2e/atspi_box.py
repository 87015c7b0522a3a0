#!/usr/bin/env python3
"""What a screen reader sees of the program: prints, as JSON, the main window's text box (role,
states, text, caret, selection) and the top-level windows with their roles.
    atspi_box.py PID"""
import json
import sys

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def underlined(text):
    """The runs of the text whose attributes say underline:single, as [start, end] pairs."""
    runs = []
    offset, count = 0, text.characterCount
    while offset < count:
        attributes, start, end = text.getAttributes(offset)
        if end <= offset:
            break
        if "underline:single" in attributes.split(";"):
            runs.append([start, end])
        offset = end
    return runs


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for a in desktop:
        try:
            if a is not None and a.get_process_id() == pid:
                app = a
                break
        except Exception:  # an application going away while it is asked
            continue
    if app is None:
        print(json.dumps({"error": "no application with pid %d" % pid}))
        return 1
    out = {"windows": [{"name": w.name, "role": w.getRoleName()} for w in app if w is not None]}
    for node in walk(app):
        states = node.getState()
        if node.getRole() == pyatspi.ROLE_TEXT and states.contains(pyatspi.STATE_MULTI_LINE) \
                and states.contains(pyatspi.STATE_SHOWING):
            text = node.queryText()
            selections = [list(text.getSelection(i)) for i in range(text.getNSelections())]
            out["box"] = {
                "name": node.name,
                "description": node.description,
                "underlined": underlined(text),
                "role": node.getRoleName(),
                "readOnly": states.contains(pyatspi.STATE_READ_ONLY),
                "editable": states.contains(pyatspi.STATE_EDITABLE),
                "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
                "focused": states.contains(pyatspi.STATE_FOCUSED),
                "count": text.characterCount,
                "text": text.getText(0, -1),
                "caret": text.caretOffset,
                "selections": selections,
                # The screen line a reader says at the end of the text.
                "lastLine": text.getTextAtOffset(max(0, text.characterCount - 1),
                                                 pyatspi.TEXT_BOUNDARY_LINE_START)[0],
            }
            break
    print(json.dumps(out, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
