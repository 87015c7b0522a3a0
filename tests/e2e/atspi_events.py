#!/usr/bin/env python3
"""What a screen reader hears of the program's text changes: prints, one JSON line each, the
text-changed events of the program's multi-line text nodes (kind, offset, text), for SECONDS.
    atspi_events.py PID SECONDS"""
import json
import sys

import pyatspi
from gi.repository import GLib


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2])

    def heard(event):
        try:
            if event.host_application.get_process_id() != pid:
                return
            kind = event.type.minor or str(event.type).rsplit(":", 1)[-1]
            print(json.dumps({"kind": kind, "offset": event.detail1, "text": event.any_data},
                             ensure_ascii=False), flush=True)
        except Exception as e:  # a node going away while it is asked
            print(json.dumps({"error": str(e)}), flush=True)

    pyatspi.Registry.registerEventListener(heard, "object:text-changed")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    print(json.dumps({"listening": True}), flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
