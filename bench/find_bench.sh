#!/usr/bin/env bash
# Finding in the box against formatting: a dense 100 MB file (a "#" or "$" every few bytes)
# formatted into the box's rows, then searched through whole as the find bar does.
#   bash bench/find_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: find_bench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
work=${SZF_BENCH_DIR:-${TMPDIR:-/tmp}/szf-bench}
mkdir -p "$work"
[ -f "$work/dense-100M.txt" ] ||
    python3 "$root/scripts/gen_markup.py" 100M -o "$work/dense-100M.txt" --seed 1 --shape dense
"$build/szf_find_bench" "$work/dense-100M.txt" "$runs"
