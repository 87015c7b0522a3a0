#!/usr/bin/env bash
# The command-line formatter against a plain byte filter (`tr -d '#$'`) on every shape of input
# a user may have, side by side: for each class the two commands run alternately (A B A B ...)
# and one ratio is printed, the median of the per-pair ratios with their range. Then peak
# memory on a 1 GB file that is one line with a mark every ~4 bytes.
#   bench/compare_cli.sh [BUILD_DIR]       (default: build)
# Targets: cli/tr <= 1.00 on every class; peak RSS under 64 MB on the 1 GB line.
# Exits 1 when a target is missed. PAIRS (default 7) sets the pairs per class; WORK_DIR
# (default /tmp/szf-bench) holds the generated files, reused when present; SIZE (default 100M)
# the size of each class's file; SKIP_HUGE=1 leaves out the 1 GB memory run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli="$build/szovegformazo-cli"
work=${WORK_DIR:-/tmp/szf-bench}
pairs=${PAIRS:-7}
size=${SIZE:-100M}
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package: time)" >&2; exit 2; }
mkdir -p "$work"
cd "$work"

gen() {  # gen FILE SIZE GENERATOR-ARGS...
    local file=$1 want
    want=$(python3 -c "import sys; sys.path.insert(0, '$root/scripts'); import gen_markup; print(gen_markup.parse_size('$2'))")
    if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != "$want" ]; then
        python3 "$root/scripts/gen_markup.py" "$2" -o "$file" --seed 1 "${@:3}"
    fi
}

# class name, file, generator arguments
classes=(
    "generator-text|text.txt|"
    "dense-markup|dense.txt|--shape dense"
    "prose-no-markup|plain.txt|--shape plain"
    "all-letter-spaced|spaced.txt|--shape spaced"
    "utf8-with-markup|utf8.txt|--utf8"
    "one-line-mark-every-4|markline.txt|--shape mark-line"
    "short-lines-abc|short.txt|--shape short-lines"
    "short-lines-abc-lf|short-lf.txt|--shape short-lf"
)

now() { date +%s%N; }
fail=0
printf '%-22s %8s %8s %8s  %-16s %s\n' class "in MB" out/in "cli/tr" "range" "median cli / tr (ms)"
for entry in "${classes[@]}"; do
    IFS='|' read -r name file args <<<"$entry"
    fsize=$size
    # 25 million lines of "abc", CR LF or LF
    [ "$name" = short-lines-abc ] && fsize=$((25000000 * 5))
    [ "$name" = short-lines-abc-lf ] && fsize=$((25000000 * 4))
    # shellcheck disable=SC2086
    gen "$file" "$fsize" $args
    "$cli" "$file" > /dev/null; tr -d '#$' < "$file" > /dev/null   # warm the page cache
    ratios=() ta=() tb=()
    for _ in $(seq "$pairs"); do
        s=$(now); "$cli" "$file" > /dev/null; m=$(now)
        tr -d '#$' < "$file" > /dev/null; e=$(now)
        ta+=($((m - s))); tb+=($((e - m)))
    done
    out=$("$cli" "$file" | wc -c)
    python3 - "$name" "$(stat -c %s "$file")" "$out" "${ta[*]}" "${tb[*]}" > line.txt <<'PY'
import statistics, sys
name, insize, outsize = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
a = [int(x) for x in sys.argv[4].split()]
b = [int(x) for x in sys.argv[5].split()]
r = sorted(x / y for x, y in zip(a, b))
print(f"{name:22s} {insize / 1e6:8.1f} {outsize / insize:8.2f} {statistics.median(r):8.2f}  "
      f"{r[0]:.2f}-{r[-1]:.2f}{'':7s} {statistics.median(a) / 1e6:.0f} / {statistics.median(b) / 1e6:.0f}")
PY
    verdict=$(python3 -c "import sys; print(sys.argv[1].split()[3])" "$(cat line.txt)")
    cat line.txt
    python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 1.0 else 1)" "$verdict" || fail=1
done
[ "$fail" = 0 ] || echo "MISSED: cli slower than tr on at least one class"

if [ "${SKIP_HUGE:-0}" != 1 ]; then
    gen huge-markline.txt 1G --shape mark-line
    /usr/bin/time -v "$cli" huge-markline.txt > /dev/null 2> time.txt
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' time.txt)
    echo "peak memory, 1 GB one line with a mark every ~4 bytes: max RSS ${rss} kB, wall ${wall} (target < 65536 kB)"
    [ "$rss" -lt 65536 ] || { echo "MISSED: peak RSS"; fail=1; }
fi

[ "$fail" = 0 ] && echo "all targets met"
exit "$fail"
