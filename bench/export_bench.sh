#!/usr/bin/env bash
# The command line's exports against its text path on the generator's 100 MB file: for each
# export, the two run alternately (text, export, text, export, ...) and the median of the
# per-pair ratios is printed with its range, beside the median times and peak memory.
#   bench/export_bench.sh [BUILD_DIR]      (default: build)
# RUNS (default 5) sets the pairs; SIZE (default 100M) the file's size; WORK_DIR (default
# /tmp/szf-bench) holds the generated file, reused when present; FORMATS (default "html pdf").
# Target: html within 2x the text path.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli="$build/szovegformazo-cli"
work=${WORK_DIR:-/tmp/szf-bench}
runs=${RUNS:-5}
size=${SIZE:-100M}
formats=${FORMATS:-html pdf}
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package: time)" >&2; exit 2; }
mkdir -p "$work"
file=$work/text.txt
want=$(python3 -c "import sys; sys.path.insert(0, '$root/scripts'); import gen_markup; print(gen_markup.parse_size('$size'))")
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != "$want" ]; then
    python3 "$root/scripts/gen_markup.py" "$size" -o "$file" --seed 1
fi
out=$work/export-out
now() { date +%s%N; }
# runs a command, prints "milliseconds peak-kB"
timed() {
    local s e kb
    s=$(now)
    kb=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    e=$(now)
    echo "$(((e - s) / 1000000)) $kb"
}
stats() {  # median min max of the arguments
    printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { printf "%s %s %s", a[int((NR + 1) / 2)], a[1], a[NR] }'
}

"$cli" -o "$out.txt" "$file"   # the page cache warmed
printf 'input %s: %s bytes, %s pairs each\n' "$file" "$(stat -c %s "$file")" "$runs"
printf '%-6s %10s %10s %8s %-14s %12s %12s\n' format "text ms" "export ms" ratio range "text peak kB" "export kB"
fail=0
for fmt in $formats; do
    ratios=() tt=() te=() mt=() me=()
    for _ in $(seq "$runs"); do
        read -r a ka < <(timed "$cli" -o "$out.txt" "$file")
        read -r b kb < <(timed "$cli" --to "$fmt" -o "$out.$fmt" "$file")
        tt+=("$a") te+=("$b") mt+=("$ka") me+=("$kb")
        ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')")
    done
    read -r rm rlo rhi <<<"$(stats "${ratios[@]}")"
    read -r tm _ _ <<<"$(stats "${tt[@]}")"
    read -r em _ _ <<<"$(stats "${te[@]}")"
    read -r km _ _ <<<"$(stats "${mt[@]}")"
    read -r xm _ _ <<<"$(stats "${me[@]}")"
    printf '%-6s %10s %10s %8s %-14s %12s %12s\n' "$fmt" "$tm" "$em" "$rm" "$rlo-$rhi" "$km" "$xm"
    if [ "$fmt" = html ] && awk -v r="$rm" 'BEGIN { exit !(r > 2) }'; then
        echo "html is more than 2x the text path"
        fail=1
    fi
done
ls -l "$out".* | awk '{ print "  " $5, $NF }'
rm -f "$out".*
exit "$fail"
