#!/usr/bin/env bash
# The command-line formatter against a plain byte filter (`tr -d '#$'`) on every shape of input
# a user may have, side by side: for each class and each way out the two commands run
# alternately (A B A B ...) and the median of the per-pair ratios is printed with their range.
#   to /dev/null:  cli FILE >/dev/null        against  tr <FILE >/dev/null
#   through a pipe: cli FILE | cat >/dev/null  against  tr <FILE | cat >/dev/null
#   to a file:     cli -o OUT FILE            against  tr <FILE >OUT; sync OUT  (the CLI syncs too)
# Then, with BASELINE set to a serial build of the tool, the tool bound to 1 and to 2 cores
# (taskset) against that build bound alike, to /dev/null; and peak memory on a 1 GB file that
# is one line with a mark every ~4 bytes.
#   bench/compare_cli.sh [BUILD_DIR]       (default: build)
# Targets on >= 4 cores: /dev/null <= 0.5, pipe <= 1.0, file <= 0.7; on 1 and 2 cores no slower
# than the baseline (<= 1.05, for noise); peak RSS under 64 MB on the 1 GB line. Exits 1 when a
# target is missed. PAIRS (default 7) sets the pairs per figure; WORK_DIR (default
# /tmp/szf-bench) holds the generated files, reused when present; SIZE (default 100M) the size of
# each class's file; CLASSES (a regular expression) picks classes; SKIP_HUGE=1 leaves out the
# 1 GB memory run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli="$build/szovegformazo-cli"
base=${BASELINE:-}
work=${WORK_DIR:-/tmp/szf-bench}
pairs=${PAIRS:-7}
size=${SIZE:-100M}
pick=${CLASSES:-.}
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
[ -z "$base" ] || [ -x "$base" ] || { echo "no baseline $base" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package: time)" >&2; exit 2; }
mkdir -p "$work"
cd "$work"

bytes() { python3 -c "import sys; sys.path.insert(0, '$root/scripts'); import gen_markup; print(gen_markup.parse_size('$1'))"; }
gen() {  # gen FILE SIZE GENERATOR-ARGS...   ("repeat:TEXT" repeats TEXT, one line, to SIZE)
    local file=$1 want
    want=$(bytes "$2")
    if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != "$want" ]; then
        if [[ "${3:-}" == repeat:* ]]; then
            python3 -c "import sys; t = sys.argv[1].encode('latin-1').decode('unicode_escape').encode('latin-1'); n = int(sys.argv[2]); open(sys.argv[3], 'wb').write((t * (n // len(t) + 1))[:n])" "${3#repeat:}" "$want" "$file"
        else
            python3 "$root/scripts/gen_markup.py" "$2" -o "$file" --seed 1 "${@:3}"
        fi
    fi
}

# class name, file, generator arguments
classes=(
    "generator-text|text.txt|"
    "dense-markup|dense.txt|--shape dense"
    "dense-markup-utf8|dense-utf8.txt|--shape dense --utf8"
    "prose-no-markup|plain.txt|--shape plain"
    "all-letter-spaced|spaced.txt|--shape spaced"
    "utf8-with-markup|utf8.txt|--utf8"
    "one-line-prose|oneline.txt|--shape one-line"
    "one-line-mark-every-4|markline.txt|--shape mark-line"
    'one-line-ab\xe1$|abamark.txt|repeat:ab\xe1$'
    "one-line-ab#cd#|abcd.txt|repeat:ab#cd#"
    "short-lines-abc|short.txt|--shape short-lines"
    "short-lines-abc-lf|short-lf.txt|--shape short-lf"
)

now() { date +%s%N; }
# ratio NAME COMMAND-A COMMAND-B: A and B alternately, PAIRS times; prints one line, and
# remembers the median in $median.
ratio() {
    local name=$1 a=$2 b=$3 ta=() tb=() s m e
    bash -c "$a"; bash -c "$b"   # warm up
    for _ in $(seq "$pairs"); do
        s=$(now); bash -c "$a"; m=$(now); bash -c "$b"; e=$(now)
        ta+=($((m - s))); tb+=($((e - m)))
    done
    median=$(python3 - "$name" "${ta[*]}" "${tb[*]}" <<'PY'
import statistics, sys
name = sys.argv[1]
a = [int(x) for x in sys.argv[2].split()]
b = [int(x) for x in sys.argv[3].split()]
r = sorted(x / y for x, y in zip(a, b))
print(f"{statistics.median(r):.2f}")
print(f"    {name:30s} {statistics.median(r):6.2f}  {r[0]:.2f}-{r[-1]:.2f}   "
      f"{statistics.median(a) / 1e6:7.1f} / {statistics.median(b) / 1e6:7.1f} ms", file=sys.stderr)
PY
)
}
fail=0
check() {  # check MEDIAN LIMIT WHAT
    python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)" "$1" "$2" ||
        { echo "    MISSED: $3 ${1} > ${2}"; fail=1; }
}

cores=$(nproc)
echo "cores the tool may use: $cores (nproc; taskset and cgroups honoured)"
echo "per class: ratio median, range, median times A / B"
for entry in "${classes[@]}"; do
    IFS='|' read -r name file args <<<"$entry"
    [[ "$name" =~ $pick ]] || continue
    fsize=$size
    # 25 million lines of "abc", CR LF or LF
    [ "$name" = short-lines-abc ] && fsize=$((25000000 * 5))
    [ "$name" = short-lines-abc-lf ] && fsize=$((25000000 * 4))
    # shellcheck disable=SC2086
    gen "$file" "$fsize" $args
    out=$("$cli" "$file" | wc -c)
    printf '%s: %.1f MB in, output/input %.2f\n' "$name" "$(echo "$(stat -c %s "$file") / 1000000" | bc -l)" \
        "$(echo "$out / $(stat -c %s "$file")" | bc -l)"
    ratio "cli >/dev/null / tr" "'$cli' $file >/dev/null" "tr -d '#\$' <$file >/dev/null" 2>&1
    [ "$cores" -lt 4 ] || check "$median" 0.5 "$name to /dev/null"
    ratio "cli | cat / tr | cat" "'$cli' $file | cat >/dev/null" "tr -d '#\$' <$file | cat >/dev/null" 2>&1
    [ "$cores" -lt 4 ] || check "$median" 1.0 "$name through a pipe"
    ratio "cli -o / tr >file; sync" "'$cli' -o out-cli.txt $file" "tr -d '#\$' <$file >out-tr.txt; sync out-tr.txt" 2>&1
    [ "$cores" -lt 4 ] || check "$median" 0.7 "$name to a file"
    rm -f out-cli.txt out-tr.txt
    if [ -n "$base" ]; then
        for cpus in 0 0,1; do
            ratio "cli / serial, taskset -c $cpus" "taskset -c $cpus '$cli' $file >/dev/null" \
                "taskset -c $cpus '$base' $file >/dev/null" 2>&1
            check "$median" 1.05 "$name on cores $cpus against the serial build"
        done
    fi
done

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
