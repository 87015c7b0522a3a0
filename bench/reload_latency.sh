#!/usr/bin/env bash
# How long after a 1 MB marked-up file changes on disk the desktop program shows it: the time
# from the start of the change (a copy over the file, or a rename of a new copy over it) until
# the pixels of the text box change, under a private Xvfb. Each round alternates with the
# command-line formatter's time for the same file (the floor: reading and formatting alone).
#   reload_latency.sh BUILD_DIR [ROUNDS]
source "$(dirname "$0")/../tests/e2e/lib.sh"
BUILD=$(realpath "${1:?usage: reload_latency.sh BUILD_DIR [ROUNDS]}") ROUNDS=${2:-10}
PROG=$BUILD/szovegformazo CLI=$BUILD/szovegformazo-cli
GEN=$(dirname "$0")/../scripts/gen_markup.py
mkdir -p "$WORK/cwd"
file=$WORK/cwd/figyelt.txt
python3 "$GEN" 1M --seed 1 -o "$WORK/a.txt" && python3 "$GEN" 1M --seed 2 -o "$WORK/b.txt" || exit 1
cp "$WORK/a.txt" "$file"
start_xvfb
without_status_bar  # the box and the button where the design has them
( cd "$WORK/cwd" && exec "$PROG" figyelt.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "Szövegformázó alkalmazás"; main=$WIN
geometry "$main"
box="48 $((WH - 502 + 48)) 566 368"
sleep 1

stats() { sort -n | awk '{v[NR]=$1} END {printf "median %.3f s, range %.3f-%.3f s, n=%d\n", v[int((NR+1)/2)], v[1], v[NR], NR}'; }
: >"$WORK/write" ; : >"$WORK/rename" ; : >"$WORK/cli"
shown=a
other() { [ "$shown" = a ] && shown=b || shown=a; src=$WORK/$shown.txt; }
for ((i = 0; i < ROUNDS; i++)); do
    other
    python3 "$E2E_DIR/x11_watch.py" "$main" $box 5 cp "$src" "$file" >>"$WORK/write" || fail "no reload after a copy"
    python3 -c 'import subprocess,sys,time; t=time.monotonic(); subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,check=True); print(f"{time.monotonic()-t:.3f}")' \
        "$CLI" "$file" >>"$WORK/cli"
    other
    cp "$src" "$file.tmp~"
    python3 "$E2E_DIR/x11_watch.py" "$main" $box 5 mv "$file.tmp~" "$file" >>"$WORK/rename" || fail "no reload after a rename"
done
echo "reload after a copy over the file:   $(stats <"$WORK/write")"
echo "reload after a rename over the file: $(stats <"$WORK/rename")"
echo "szovegformazo-cli on the same file:  $(stats <"$WORK/cli")"
close_window "$main"
wait_exit
