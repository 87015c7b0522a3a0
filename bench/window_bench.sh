#!/usr/bin/env bash
# Speed and memory of File > Open in the main window against QPlainTextEdit's own floor,
# headless: 1, 10 and 50 MB of marked-up Windows-1250 text, one 100 MB line, 2 million empty
# lines and a line of 100 000 marks, each in the formatted and the plain view.
#   bench/window_bench.sh [BUILD_DIR]       (default: build)
# WORK_DIR (default /tmp/szf-bench) keeps the generated files; WINDOW_BENCH_TIMEOUT (default
# 300) caps one case in seconds. Exits 1 when a target is missed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench="$build/szf_window_bench"
work=${WORK_DIR:-/tmp/szf-bench}
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 2; }
mkdir -p "$work"

gen() {  # gen SIZE FILE [OPTIONS]
    local size=$1 file=$work/$2
    shift 2
    [ -f "$file" ] || python3 "$root/scripts/gen_markup.py" "$size" -o "$file" --seed 1 "$@"
}
gen 1M w1250-1M.txt
gen 10M w1250-10M.txt
gen 50M w1250-50M.txt
gen 100M one-line-100M.txt --shape one-line
gen 4000000 empty-lines-2M.txt --shape empty-lines
gen 200002 marks-100k.txt --shape marks

# The information file is looked up in the working folder; the benchmark does not need it,
# but run where the program would.
cd "$build"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" --all "$work"
