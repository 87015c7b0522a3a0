# The window benchmarks' inputs in $work, made once and kept: the generator's text, UTF-8, one
# line, dense markup and 25 million short lines. Sourced by window_bench.sh and
# compare_builds.sh, so both time the very same files. Needs $root and $work.
gen() {  # gen SIZE FILE [OPTIONS]
    local size=$1 file=$work/$2
    shift 2
    [ -f "$file" ] || python3 "$root/scripts/gen_markup.py" "$size" -o "$file" --seed 1 "$@"
}
gen 100M text-100M.txt
gen 100M utf8-100M.txt --utf8
gen 100M one-line-100M.txt --shape one-line
# Dense markup: short Windows-1250 words, a "#" or "$" about every 7 bytes.
[ -f "$work/dense-100M.txt" ] || python3 - "$work/dense-100M.txt" <<'PY'
import random, sys
random.seed(1)
letters = b"abcdefghijklmnoprstuvz\xe1\xe9\xed\xf3\xf6\xf5\xfa\xfc\xfb"
words = [bytes(random.choice(letters) for _ in range(random.randint(2, 5))) for _ in range(5000)]
lines = []
for _ in range(20000):
    out = bytearray()
    while len(out) < 60:
        out += random.choice(words) + random.choice([b"#", b"$", b" ", b" #", b"$ "])
    lines.append(bytes(out) + b"\r\n")
with open(sys.argv[1], "wb") as f:
    size = 0
    while size < 100 * 2**20:
        block = b"".join(random.choices(lines, k=4096))
        f.write(block)
        size += len(block)
PY
# 25 million lines of "abc" ("yes" ends on the closed pipe, which pipefail would take for a failure).
[ -f "$work/short-25M.txt" ] || { yes abc || true; } | head -n 25000000 > "$work/short-25M.txt"
