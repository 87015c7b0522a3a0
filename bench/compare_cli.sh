#!/usr/bin/env bash
# The command-line formatter against a plain byte filter on the same 100 MB of marked-up
# Windows-1250 text, side by side in one run, then its peak memory on a 1 GB file.
#   bench/compare_cli.sh [BUILD_DIR]       (default: build)
# Targets: the formatter takes no longer than `tr -d '#$'`; peak RSS under 64 MB on 1 GB.
# Exits 1 when a target is missed. Uses hyperfine when installed, else the median of 5 runs.
# WORK_DIR (default /tmp/szf-bench) holds the generated files; they are reused when present.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli="$build/szovegformazo-cli"
work=${WORK_DIR:-/tmp/szf-bench}
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package: time)" >&2; exit 2; }
mkdir -p "$work"
cd "$work"

gen() {  # gen SIZE FILE
    local want
    want=$(python3 -c "import sys; sys.path.insert(0, '$root/scripts'); import gen_markup; print(gen_markup.parse_size('$1'))")
    if [ ! -f "$2" ] || [ "$(stat -c %s "$2")" != "$want" ]; then
        python3 "$root/scripts/gen_markup.py" "$1" -o "$2" --seed 1
    fi
}
gen 100M big.txt
gen 1G huge.txt

fail=0
echo "== time on big.txt ($(stat -c %s big.txt) bytes), one run, side by side"
if command -v hyperfine >/dev/null; then
    hyperfine --warmup 3 --runs 15 --export-json times.json \
        -n cli "'$cli' big.txt > /dev/null" \
        -n tr "tr -d '#\$' < big.txt > /dev/null"
    read -r t_cli t_tr < <(python3 -c "
import json; r = {x['command']: x['median'] for x in json.load(open('times.json'))['results']}
print(r['cli'], r['tr'])")
else
    median() {  # median of 5 wall-clock runs of "$@"
        local ts=() s e
        for _ in 1 2 3 4 5; do
            s=$(date +%s.%N); "$@"; e=$(date +%s.%N)
            ts+=("$(echo "$e - $s" | bc)")
        done
        printf '%s\n' "${ts[@]}" | sort -n | sed -n 3p
    }
    t_cli=$(median sh -c "'$cli' big.txt > /dev/null")
    t_tr=$(median sh -c "tr -d '#\$' < big.txt > /dev/null")
fi
ratio=$(python3 -c "print(f'{$t_cli / $t_tr:.2f}')")
printf 'median: cli %.3f s, tr %.3f s, cli/tr = %s (target <= 1.00)\n' "$t_cli" "$t_tr" "$ratio"
python3 -c "import sys; sys.exit(0 if $t_cli <= $t_tr else 1)" || { echo "MISSED: cli slower than tr"; fail=1; }

echo "== peak memory on huge.txt ($(stat -c %s huge.txt) bytes)"
/usr/bin/time -v "$cli" huge.txt > /dev/null 2> time.txt
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' time.txt)
echo "cli huge.txt: max RSS ${rss} kB, wall ${wall} (target RSS < 65536 kB)"
[ "$rss" -lt 65536 ] || { echo "MISSED: peak RSS"; fail=1; }

[ "$fail" = 0 ] && echo "all targets met"
exit "$fail"
