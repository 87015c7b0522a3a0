#!/usr/bin/env bash
# File > Save as PDF on generated marked-up files (formatted view): the direct writer, Qt's PDF
# writer (the path printing still takes) and szovegformazo-cli writing the formatted text of the
# same file, side by side in one run: A B C A B C ... per size. Prints the median and range of
# each (the writers: the export alone, as the bench program times it; the CLI: its whole run),
# seconds per MB of input (flat when the time is linear in the size), how many times
# faster the direct writer is than Qt's, the pages, the threads the direct writer used (the
# processors this process may run on: limit them with taskset) and the memory the direct
# export held at its peak beyond the rows.
#   bench/pdf_bench.sh [BUILD_DIR]          (default: build; build it Release)
# SIZES (default "25M 50M 100M"), RUNS (default 3). QT=0 leaves Qt's writer out (it takes about
# a third of a second per MB). WORK_DIR (default /tmp/szf-bench) holds the generated files; they
# are reused when present.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli="$build/szovegformazo-cli"
pdf="$build/szf_pdf_bench"
work=${WORK_DIR:-/tmp/szf-bench}
runs=${RUNS:-3}
sizes=${SIZES:-25M 50M 100M}
qt=${QT:-1}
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

field() { sed -E "s/.*[ ^]$1=([^ ]+).*/\1/" <<<" $2"; }
stats() {  # stats VALUES...: median min max
    printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "%.3f %.3f %.3f\n", v[int((NR+1)/2)], v[1], v[NR]}'
}
now() { date +%s.%N; }

printf '%-5s %-22s %-22s %-22s %-9s %-9s %-9s %-7s %-7s %-7s %s\n' size "cli s (med min-max)" \
    "direct s (med min-max)" "qt s (med min-max)" "cli s/MB" "dir s/MB" "qt s/MB" "qt/dir" pages threads \
    "direct held (peak-rows, kB)"
for size in $sizes; do
    gen "$size" "in-$size.txt"
    t_cli=() t_dir=() t_qt=() held=() line=
    # Each run starts with nothing waiting to be written: the atomic save syncs its file, and
    # would otherwise wait for what the run before left behind.
    for ((i = 0; i < runs; i++)); do
        sync
        s=$(now); "$cli" -o out.txt "in-$size.txt"; e=$(now)
        t_cli+=("$(echo "$e - $s" | bc)")
        sync
        line=$("$pdf" "in-$size.txt" out.pdf 2>/dev/null)
        t_dir+=("$(field pdf_s "$line")")
        held+=("$(($(field peak_kb "$line") - $(field rss_rows_kb "$line")))")
        threads=$(field threads "$line")
        if [ "$qt" = 1 ]; then
            sync
            t_qt+=("$(field pdf_s "$("$pdf" --qt "in-$size.txt" out-qt.pdf 2>/dev/null)")")
        fi
    done
    pages=$(pdfinfo out.pdf 2>/dev/null | awk '/^Pages:/ {print $2}')
    if [ "$qt" = 1 ]; then
        qt_pages=$(pdfinfo out-qt.pdf 2>/dev/null | awk '/^Pages:/ {print $2}')
        [ "$qt_pages" = "$pages" ] || echo "page counts differ: direct $pages, Qt $qt_pages" >&2
    fi
    read -r cm cl ch < <(stats "${t_cli[@]}")
    read -r dm dl dh < <(stats "${t_dir[@]}")
    qm=- ql=- qh=- qmb=- ratio=-
    if [ "$qt" = 1 ]; then
        read -r qm ql qh < <(stats "${t_qt[@]}")
    fi
    mb=$(echo "scale=6; $(stat -c %s "in-$size.txt") / 1048576" | bc)
    [ "$qt" = 1 ] && qmb=$(echo "scale=3; $qm / $mb" | bc) && ratio=$(echo "scale=1; $qm / $dm" | bc)
    printf '%-5s %-22s %-22s %-22s %-9s %-9s %-9s %-7s %-7s %-7s %s\n' "$size" "$cm ($cl-$ch)" "$dm ($dl-$dh)" \
        "$qm ($ql-$qh)" "$(echo "scale=4; $cm / $mb" | bc)" "$(echo "scale=4; $dm / $mb" | bc)" "$qmb" "$ratio" \
        "${pages:-?}" "$threads" "${held[*]}"
done
rm -f out.txt out.pdf out-qt.pdf
