#!/usr/bin/env bash
# File > Save as PDF on generated 25, 50 and 100 MB marked-up files (formatted view), against
# szovegformazo-cli writing the formatted text of the same file, side by side in one run:
# A B A B A B per size. Prints the median and range of each, seconds per MB (flat when the
# time is linear in the size), and the memory the export held at its peak beyond the rows.
#   bench/pdf_bench.sh [BUILD_DIR]          (default: build; build it Release)
# WORK_DIR (default /tmp/szf-bench) holds the generated files; they are reused when present.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli="$build/szovegformazo-cli"
pdf="$build/szf_pdf_bench"
work=${WORK_DIR:-/tmp/szf-bench}
runs=${RUNS:-3}
[ -x "$cli" ] && [ -x "$pdf" ] || { echo "no $cli or $pdf: build first" >&2; exit 2; }
mkdir -p "$work"
cd "$work"

gen() {  # gen SIZE FILE
    local want
    want=$(python3 -c "import sys; sys.path.insert(0, '$root/scripts'); import gen_markup; print(gen_markup.parse_size('$1'))")
    if [ ! -f "$2" ] || [ "$(stat -c %s "$2")" != "$want" ]; then
        python3 "$root/scripts/gen_markup.py" "$1" -o "$2" --seed 1
    fi
}

now() { date +%s.%N; }
stats() {  # stats VALUES...: median min max
    printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f %.3f %.3f\n", v[int((NR+1)/2)], v[1], v[NR]}'
}

printf '%-6s %-28s %-28s %-10s %-10s %s\n' size "cli s (median min-max)" "pdf s (median min-max)" "pdf s/MB" "pages" \
    "export held (peak-rows, kB)"
for size in 25M 50M 100M; do
    gen "$size" "in-$size.txt"
    t_cli=() t_pdf=() held=() line=
    for ((i = 0; i < runs; i++)); do
        s=$(now); "$cli" -o out.txt "in-$size.txt"; e=$(now)
        t_cli+=("$(echo "$e - $s" | bc)")
        s=$(now); line=$("$pdf" "in-$size.txt" out.pdf 2>/dev/null); e=$(now)
        t_pdf+=("$(echo "$e - $s" | bc)")
        rows_kb=$(sed -E 's/.*rss_rows_kb=([0-9]+).*/\1/' <<<"$line")
        peak_kb=$(sed -E 's/.*peak_kb=([0-9]+).*/\1/' <<<"$line")
        held+=("$((peak_kb - rows_kb))")
    done
    pages=$(pdfinfo out.pdf 2>/dev/null | awk '/^Pages:/ {print $2}')
    read -r cm cl ch < <(stats "${t_cli[@]}")
    read -r pm pl ph < <(stats "${t_pdf[@]}")
    mb=$(( $(stat -c %s "in-$size.txt") / 1048576 ))
    printf '%-6s %-28s %-28s %-10s %-10s %s\n' "$size" "$cm ($cl-$ch)" "$pm ($pl-$ph)" \
        "$(echo "scale=3; $pm / $mb" | bc)" "${pages:-?}" "${held[*]}"
done
rm -f out.txt out.pdf
