#!/usr/bin/env python3
"""The rooms check on small trees of its own: what it must pass, and what it must name.

usage: check_rooms_test.py CHECK_ROOMS_PY
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = None

ORDER = """\
# highest first
app
ui
export
rows formatter
platform
free: tests
"""

# A tree that keeps the order: its own room, rooms below, a header beside the includer, the
# generated header of the includer's build, system headers, and tests including anything.
GOOD = {
    "rooms": ORDER,
    "app/main.cpp": '#include "ui/window.h"\n#include "platform/io.h"\n',
    "ui/window.h": '#pragma once\n#include <QWidget>\n#include "export/page.h"\n',
    "ui/window.cpp": '#include "window.h"\n#include "ui_window.h"\n#include "ui/shell/app.h"\n',
    "ui/shell/app.h": '#include "../window.h"\n',
    "export/page.h": '#include "rows/store.h"\n#include "formatter/format.h"\n',
    "rows/store.h": '#include "platform/io.h"\n',
    "formatter/format.h": '#include <vector>\n#include "platform/io.h"\n',
    "platform/io.h": "#pragma once\n",
    "tests/all_test.cpp": '#include "app/main.cpp"\n#include "ui/window.h"\n',
    "docs/notes.md": '#include "ui/window.h"\n',
    "build-rel/platform/moc.cpp": '#include "ui/window.h"\n',
}


def tree(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(root):
    result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return result.returncode, result.stdout


class RoomsCheck(unittest.TestCase):
    def check(self, changes):
        with tempfile.TemporaryDirectory() as root:
            files = dict(GOOD)
            files.update(changes)
            tree(root, files)
            return run(root)

    def test_a_tree_that_keeps_the_order_passes(self):
        status, out = self.check({})
        self.assertEqual((status, out), (0, "every include keeps the order of the rooms\n"))

    def test_each_fault_is_named_by_file_and_line(self):
        # name, files added or changed, the lines that must be printed, in the tree's order
        cases = [
            ("upward include", {"platform/io.cpp": '#include "io.h"\n\n#include "ui/window.h"\n'},
             "platform/io.cpp:3: includes \"ui/window.h\" from the room 'ui', above its own room 'platform'"),
            ("upward from a subfolder of a room",
             {"ui/shell/app.h": '#include <cstdio>\n#include "app/main.cpp"\n'},
             "ui/shell/app.h:2: includes \"app/main.cpp\" from the room 'app', above its own room 'ui'"),
            ("upward through a relative path", {"rows/store.cpp": '#include "../export/page.h"\n'},
             "rows/store.cpp:1: includes \"../export/page.h\" from the room 'export', above its own room 'rows'"),
            ("same rank, one way", {"rows/store.h": '#include "formatter/format.h"\n'},
             "rows/store.h:1: includes \"formatter/format.h\" from the room 'formatter', which shares a rank with its own room 'rows'"),
            ("same rank, the other way", {"formatter/format.cpp": '  #  include "rows/store.h"\n'},
             "formatter/format.cpp:1: includes \"rows/store.h\" from the room 'rows', which shares a rank with its own room 'formatter'"),
            ("a folder missing from the order, included",
             {"paper/layout.h": "#pragma once\n", "export/pdf.cpp": '#include "paper/layout.h"\n'},
             ["export/pdf.cpp:1: includes \"paper/layout.h\" from 'paper', which is not a room in the order (rooms)",
              "paper/layout.h:1: the folder 'paper' is not placed in the order of the rooms (rooms)"]),
            ("a folder missing from the order, not even there yet",
             {"export/pdf.cpp": '#include "loader/load.h"\n'},
             "export/pdf.cpp:1: includes \"loader/load.h\" from 'loader', which is not a room in the order (rooms)"),
            ("sources in a folder missing from the order", {"paper/layout.cpp": "int x;\n"},
             "paper/layout.cpp:1: the folder 'paper' is not placed in the order of the rooms (rooms)"),
            ("the program includes a test", {"ui/window.cpp": '#include "tests/all_test.cpp"\n'},
             "ui/window.cpp:1: includes \"tests/all_test.cpp\" from 'tests', which only tests, benchmarks and fuzzers may do"),
            ("an include after a one-line block comment",
             {"rows/store.h": '/* rows */ #include "ui/window.h"\n#include "ui/window.h"\n'},
             "rows/store.h:2: includes \"ui/window.h\" from the room 'ui', above its own room 'rows'"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                status, out = self.check(changes)
                self.assertEqual(status, 1, out)
                if isinstance(expected, str):
                    expected = [expected]
                # Nothing but the faults and their count: the rest of the tree is good.
                self.assertEqual(out.splitlines(), expected +
                                 [f"{len(expected)} include(s) break the order of the rooms"])

    def test_includes_the_compiler_would_not_see_are_not_counted(self):
        # name, files added or changed
        cases = [
            ("in a block comment", {"platform/io.cpp": '/* once\n#include "ui/window.h"\n*/\n'}),
            ("after a line comment", {"platform/io.cpp": '// #include "ui/window.h"\n'}),
            ("a system header of the same name", {"platform/io.cpp": "#include <ui/window.h>\n"}),
        ]
        for name, changes in cases:
            with self.subTest(name):
                status, out = self.check(changes)
                self.assertEqual(status, 0, out)

    def test_the_includer_s_own_folder_is_looked_in_first(self):
        # platform/ui/window.h is in platform, whatever the root's ui/window.h is.
        status, out = self.check({"platform/ui/window.h": "#pragma once\n",
                                  "platform/io.cpp": '#include "ui/window.h"\n'})
        self.assertEqual(status, 0, out)
        # Without the header beside it, the same line reaches the root's ui/.
        status, out = self.check({"platform/io.cpp": '#include "ui/window.h"\n'})
        self.assertEqual(status, 1, out)
        self.assertIn("platform/io.cpp:1:", out)

    def test_the_order_is_taken_from_the_rooms_file_only(self):
        # The same upward include passes once the rooms file puts platform above ui.
        turned = ORDER.replace("ui\n", "").replace("platform\n", "platform\nui\n")
        status, out = self.check({"rooms": turned,
                                  "ui/window.h": "#pragma once\n",
                                  "ui/window.cpp": '#include "window.h"\n',
                                  "export/page.h": '#include "rows/store.h"\n',
                                  "platform/io.cpp": '#include "ui/window.h"\n'})
        self.assertEqual(status, 0, out)

    def test_a_broken_rooms_file_fails(self):
        # name, rooms file (None: none at all), what the message must say
        cases = [
            ("missing", None, "cannot read the order of the rooms"),
            ("a room twice", ORDER + "ui\n", "rooms:8: 'ui' is listed twice"),
            ("no rooms", "# nothing\nfree: tests\n", "lists no rooms"),
        ]
        for name, rooms, expected in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as root:
                    files = dict(GOOD)
                    del files["rooms"]
                    if rooms is not None:
                        files["rooms"] = rooms
                    tree(root, files)
                    status, out = run(root)
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    CHECKER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
