#!/usr/bin/env python3
"""Runs the command-line examples of the documentation and compares what they print with what
the documentation shows. An example is a block whose lines starting with "$ " are commands and
whose other lines, up to the next command, are their output: in Markdown a fenced block that
begins with "$ ", in a manual page an .EX/.EE block. Trailing empty lines do not count. A command
that names a program in build/, as a reader runs it after scripts/run.sh, runs the one in BIN_DIR.
usage: examples.py BIN_DIR FILE..."""
import os
import re
import subprocess
import sys

ROFF = [("\\(aq", "'"), ("\\e", "\\"), ("\\-", "-"), ("\\(em", "\u2014"), ("\\&", "")]


def blocks_markdown(text):
    for match in re.finditer(r"^```[a-z]*\n(.*?)^```", text, re.M | re.S):
        body = match.group(1)
        if body.startswith("$ "):
            yield body.splitlines()


def blocks_roff(text):
    for match in re.finditer(r"^\.EX\n(.*?)^\.EE", text, re.M | re.S):
        lines = match.group(1).splitlines()
        out = []
        for line in lines:
            for a, b in ROFF:
                line = line.replace(a, b)
            out.append(line)
        if out and out[0].startswith("$ "):
            yield out


def trimmed(lines):
    lines = list(lines)
    while lines and not lines[-1].strip():
        lines.pop()
    return lines


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    env = dict(os.environ, PATH=os.path.abspath(sys.argv[1]) + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    failures = 0
    seen = 0
    for name in sys.argv[2:]:
        with open(name, encoding="utf-8") as f:
            text = f.read()
        blocks = blocks_roff(text) if re.search(r"\.\d$", name) else blocks_markdown(text)
        for block in blocks:
            i = 0
            while i < len(block):
                command = re.sub(r"(^|[|;&(]\s*)build/", lambda m: m.group(1) + os.path.abspath(sys.argv[1]) + "/",
                                 block[i][2:])
                i += 1
                expected = []
                while i < len(block) and not block[i].startswith("$ "):
                    expected.append(block[i])
                    i += 1
                seen += 1
                result = subprocess.run(["bash", "-c", "set -o pipefail; " + command], env=env,
                                        capture_output=True, cwd=os.path.dirname(os.path.abspath(name)))
                actual = result.stdout.decode("utf-8", "replace").splitlines()
                if result.returncode != 0 or trimmed(actual) != trimmed(expected):
                    failures += 1
                    print(f"FAIL: {name}: $ {command}")
                    print("  status", result.returncode, result.stderr.decode("utf-8", "replace").strip())
                    print("  documented:", trimmed(expected))
                    print("  printed:   ", trimmed(actual))
    if seen == 0:
        sys.exit("no examples found in " + " ".join(sys.argv[2:]))
    print(f"{seen} example command(s) checked, {failures} wrong")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
