#!/usr/bin/env python3
"""Preprocesses every Qt-free source as a scalar build would (-DSZF_SCALAR) and fails, naming
the file, when an intrinsics header is still included or an _mm_ call is still in our code.

Arguments: the source folder and the build's compile_commands.json. The sources are found
there with the flags they are built with; a source of the listed rooms that no target builds
is preprocessed with the source folder as its include path."""

import json
import os
import re
import shlex
import subprocess
import sys

ROOMS = ("formatter", "rows", "platform", "simd", "cli", "loader")
FILES = ("export/html_export.cpp",)
INTRINSICS = re.compile(r"(^|/)[a-z0-9]*intrin\.h$")
CALL = re.compile(r"\b_mm(256|512)?_\w+")
MARKER = re.compile(r'^# (\d+) "([^"]*)"')


def ours(rel):
    return rel in FILES or rel.split("/", 1)[0] in ROOMS


def command_of(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a.startswith("-fsanitize"):
            continue
        out.append(a)
    return out


def faults(source_dir, output):
    found = []
    current, line = "", 0
    for text in output.splitlines():
        m = MARKER.match(text)
        if m:
            line, current = int(m.group(1)), m.group(2)
            if INTRINSICS.search(current):
                found.append("includes " + current)
            continue
        if os.path.abspath(current).startswith(source_dir + os.sep):
            call = CALL.search(text)
            if call:
                found.append("%s:%d: %s" % (os.path.relpath(current, source_dir), line, call.group(0)))
        line += 1
    return sorted(set(found))


def main():
    source_dir = os.path.realpath(sys.argv[1])
    with open(sys.argv[2]) as f:
        entries = json.load(f)
    commands = {}
    compiler = None
    for entry in entries:
        path = os.path.realpath(os.path.join(entry.get("directory", ""), entry["file"]))
        rel = os.path.relpath(path, source_dir)
        compiler = compiler or command_of(entry)[0]
        if ours(rel) and path not in commands:
            commands[path] = (entry.get("directory", "."), command_of(entry))
    for room in ROOMS:
        folder = os.path.join(source_dir, room)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            path = os.path.join(folder, name)
            if name.endswith(".cpp") and path not in commands:
                commands[path] = (".", [compiler, "-std=c++20", "-I" + source_dir, path])
    if not commands:
        print("no Qt-free sources found in " + sys.argv[2])
        return 1
    failed = 0
    for path, (directory, args) in sorted(commands.items()):
        run = subprocess.run(args + ["-E", "-DSZF_SCALAR"], cwd=directory, capture_output=True, text=True)
        rel = os.path.relpath(path, source_dir)
        if run.returncode != 0:
            print("%s: does not preprocess:\n%s" % (rel, run.stderr))
            failed += 1
            continue
        found = faults(source_dir, run.stdout)
        if found:
            failed += 1
            print("%s: vector code in a scalar build:" % rel)
            for fault in found:
                print("  " + fault)
    print("%d of %d sources checked have vector code with SZF_SCALAR" % (failed, len(commands)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
