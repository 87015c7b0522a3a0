#!/usr/bin/env bash
# Two builds side by side on the same files: the window's File > Open (formatted and plain)
# and the command-line formatter, each case run alternately (A B A B ...), medians and ranges,
# and the ratio B/A of the medians. For telling whether a change made anything slower.
#   bench/compare_builds.sh BUILD_A BUILD_B [RUNS]      (Release builds; RUNS default 5)
# WORK_DIR (default /tmp/szf-bench) holds the inputs, made as window_bench.sh makes them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
a=$(cd "$1" && pwd)
b=$(cd "$2" && pwd)
runs=${3:-5}
work=${WORK_DIR:-/tmp/szf-bench}
for d in "$a" "$b"; do
    [ -x "$d/szf_window_bench" ] && [ -x "$d/szovegformazo-cli" ] || { echo "no programs in $d" >&2; exit 2; }
done
mkdir -p "$work"
source "$here/window_inputs.sh"

now() { date +%s%N; }
# stats "label" values... -> "median [low-high]"
stats() { python3 -c 'import sys, statistics as s; v=[float(x) for x in sys.argv[1:]]; print(f"{s.median(v):.3f} [{min(v):.3f}-{max(v):.3f}]")' "$@"; }
median() { python3 -c 'import sys, statistics as s; print(s.median(float(x) for x in sys.argv[1:]))' "$@"; }

printf '%-22s %-9s %-22s %-22s %s\n' input case "A s" "B s" "B/A"
for file in text-100M.txt dense-100M.txt utf8-100M.txt one-line-100M.txt short-25M.txt; do
    path=$work/$file
    "$a/szovegformazo-cli" "$path" >/dev/null  # into the page cache
    for kind in window-formatted window-plain cli cli-plain; do
        ta=() tb=()
        for _ in $(seq "$runs"); do
            for side in a b; do
                dir=$a; [ "$side" = b ] && dir=$b
                case $kind in
                    window-*)
                        # A run that dies (a busy machine can starve it) gets one more try.
                        for _try in 1 2; do
                            out=$(cd "$dir" && QT_QPA_PLATFORM=offscreen ./szf_window_bench --case window "${kind#window-}" "$path" 2>&1) || true
                            t=$(sed -n 's/.*time=\([0-9.]*\).*/\1/p' <<<"$out")
                            [ -z "$t" ] || break
                        done
                        [ -n "$t" ] || { echo "failed in $dir: $out" >&2; exit 1; } ;;
                    cli) s=$(now); "$dir/szovegformazo-cli" "$path" >/dev/null; t=$(( $(now) - s )); t=$(python3 -c "print($t/1e9)") ;;
                    cli-plain) s=$(now); "$dir/szovegformazo-cli" --plain "$path" >/dev/null; t=$(( $(now) - s )); t=$(python3 -c "print($t/1e9)") ;;
                esac
                if [ "$side" = a ]; then ta+=("$t"); else tb+=("$t"); fi
            done
        done
        ratio=$(python3 -c "print(f'{$(median "${tb[@]}")/$(median "${ta[@]}"):.2f}')")
        printf '%-22s %-16s %-22s %-22s %s\n' "$file" "$kind" "$(stats "${ta[@]}")" "$(stats "${tb[@]}")" "$ratio"
    done
done
