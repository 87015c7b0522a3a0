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

source "$here/window_inputs.sh"

# The information file is looked up in the working folder; the benchmark does not need it,
# but run where the program would.
cd "$build"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" --all "$work" "$runs"
