#!/usr/bin/env bash
# Speed and memory of File > Open in the main window, and of select all + copy in its box,
# against the command-line formatter on the same file: the generator's text, dense markup,
# UTF-8, 25 million short lines and one 100 MB line, each in the formatted and the plain view.
#   bench/window_bench.sh [BUILD_DIR] [RUNS]    (default: build, 5 alternating pairs)
# Use a Release build. WORK_DIR (default /tmp/szf-bench) keeps the generated files (about
# 600 MB; KEEP=0 removes them afterwards); WINDOW_BENCH_TIMEOUT (default 300) caps one case in
# seconds. Exits 1 when a target is missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
bench="$build/szf_window_bench"
work=${WORK_DIR:-/tmp/szf-bench}
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 2; }
[ -x "$build/szovegformazo-cli" ] || { echo "no $build/szovegformazo-cli: build first" >&2; exit 2; }
mkdir -p "$work"
if [ "${KEEP:-1}" = 0 ]; then trap 'rm -rf "$work"' EXIT; fi

gen() {  # gen SIZE FILE [OPTIONS]
    local size=$1 file=$work/$2
    shift 2
    [ -f "$file" ] || python3 "$root/scripts/gen_markup.py" "$size" -o "$file" --seed 1 "$@"
}
gen 100M text-100M.txt
gen 100M utf8-100M.txt --utf8
gen 100M one-line-100M.txt --shape one-line
# Dense markup: short Windows-1250 words, a "#" or "$" about every 7 bytes.
[ -f "$work/dense-100M.txt" ] || python3 - "$work/dense-100M.txt" <<'PY'
import random, sys
random.seed(1)
letters = b"abcdefghijklmnoprstuvz\xe1\xe9\xed\xf3\xf6\xf5\xfa\xfc\xfb"
words = [bytes(random.choice(letters) for _ in range(random.randint(2, 5))) for _ in range(5000)]
lines = []
for _ in range(20000):
    out = bytearray()
    while len(out) < 60:
        out += random.choice(words) + random.choice([b"#", b"$", b" ", b" #", b"$ "])
    lines.append(bytes(out) + b"\r\n")
with open(sys.argv[1], "wb") as f:
    size = 0
    while size < 100 * 2**20:
        block = b"".join(random.choices(lines, k=4096))
        f.write(block)
        size += len(block)
PY
# 25 million lines of "abc" ("yes" ends on the closed pipe, which pipefail would take for a failure).
[ -f "$work/short-25M.txt" ] || { yes abc || true; } | head -n 25000000 > "$work/short-25M.txt"

# The information file is looked up in the working folder; the benchmark does not need it,
# but run where the program would.
cd "$build"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" --all "$work" "$runs"
