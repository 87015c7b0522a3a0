#!/usr/bin/env python3
"""Fails when a source includes a header from a room above its own.

usage: check_rooms.py [SOURCE_ROOT]

The order of the rooms is read from SOURCE_ROOT/rooms and from nowhere else. A quoted include is
resolved as the compiler resolves it here: beside the including file first, then from the source
root (the one include folder the targets add). An include that resolves to neither and names no
folder is a generated file of the including target's own build folder (ui_feldolgoz.h), so it
stays in the includer's room. System includes (<...>) are not ours to check.
Each problem is printed as FILE:LINE: message, and the exit status is 1 when there is one.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class RoomsFileError(Exception):
    pass


class Order:
    """The rooms as the rooms file lists them: a rank for each, and the free folders."""

    def __init__(self, path):
        self.rank = {}
        self.free = set()
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except OSError as e:
            raise RoomsFileError(f"{path}: cannot read the order of the rooms: {e.strerror}")
        rank = 0
        for number, line in enumerate(lines, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "free:":
                names, target = words[1:], None
            else:
                names, target = words, rank
                # Highest first: a lower line gets a smaller rank.
                rank -= 1
            for name in names:
                name = name.strip("/")
                if name in self.rank or name in self.free:
                    raise RoomsFileError(f"{path}:{number}: '{name}' is listed twice")
                if target is None:
                    self.free.add(name)
                else:
                    self.rank[name] = target
        if not self.rank:
            raise RoomsFileError(f"{path}: lists no rooms")

    def room_of(self, relative):
        """The listed room (or free folder) holding a path relative to the root: the longest
        listed folder it lies in, or None."""
        parts = relative.split("/")[:-1]
        for n in range(len(parts), 0, -1):
            folder = "/".join(parts[:n])
            if folder in self.rank or folder in self.free:
                return folder
        return None


def source_files(root):
    """Our sources, as paths relative to root, skipping build folders and hidden ones."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith(".") and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


def quoted_includes(path):
    """(line number, included name) of each quoted include outside comments."""
    found = []
    in_comment = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            if in_comment:
                end = line.find("*/")
                if end < 0:
                    continue
                line = line[end + 2:]
                in_comment = False
            # A block comment opened on this line, and not closed on it, hides the lines after.
            start = line.find("/*")
            if start >= 0 and line.find("*/", start + 2) < 0 and line.find("//", 0, start) < 0:
                in_comment = True
                line = line[:start]
            match = INCLUDE.match(line)
            if match:
                found.append((number, match.group(1)))
    return found


def resolve(root, includer, name):
    """The included file relative to root, or None when it is not in the source tree."""
    for base in (os.path.dirname(includer), ""):
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if candidate.startswith("../") or candidate == "..":
            continue
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check(root):
    """The problems found under root, each as 'FILE:LINE: message'."""
    order = Order(os.path.join(root, "rooms"))
    problems = []
    unplaced = set()
    for source in source_files(root):
        room = order.room_of(source)
        if room is None:
            top = source.split("/")[0] if "/" in source else "."
            if top not in unplaced:
                unplaced.add(top)
                problems.append(f"{source}:1: the folder '{top}' is not placed in the order "
                                f"of the rooms (rooms)")
            continue
        if room in order.free:
            continue
        for number, name in quoted_includes(os.path.join(root, source)):
            target = resolve(root, source, name)
            if target is None:
                if "/" not in name:
                    continue  # generated beside the includer's own build
                target = os.path.normpath(name).replace(os.sep, "/")
            target_room = order.room_of(target)
            where = f"{source}:{number}"
            if target_room is None:
                problems.append(f'{where}: includes "{name}" from \'{target.split("/")[0]}\', '
                                f"which is not a room in the order (rooms)")
            elif target_room in order.free:
                problems.append(f'{where}: includes "{name}" from \'{target_room}\', '
                                f"which only tests, benchmarks and fuzzers may do")
            elif target_room == room:
                continue
            elif order.rank[target_room] > order.rank[room]:
                problems.append(f'{where}: includes "{name}" from the room \'{target_room}\', '
                                f"above its own room '{room}'")
            elif order.rank[target_room] == order.rank[room]:
                problems.append(f'{where}: includes "{name}" from the room \'{target_room}\', '
                                f"which shares a rank with its own room '{room}'")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    try:
        problems = check(os.path.abspath(root))
    except RoomsFileError as e:
        print(e)
        return 1
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the order of the rooms")
        return 1
    print("every include keeps the order of the rooms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
