#!/usr/bin/env bash
# A followed file written over in place, as `cat new > file` does: the same inode, its old end
# where it was, lines added, so that it looks as if it had only grown. The box must show the new
# text within REWRITE_LIMIT seconds (the time is printed), whether the change is in its first
# line or only in the middle of a file longer than what every growth compares, in the formatted
# and in the plain view. The box's text is read back through the clipboard (Ctrl+A, Ctrl+C).
#   follow_rewrite.sh PROGRAM CLI
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1") CLI=$(realpath "$2")
TEST_NAME=follow_rewrite
MAIN="Szövegformázó alkalmazás"
REWRITE_LIMIT=${SZF_REWRITE_LIMIT:-2}
[ -x "$PROG" ] || fail "no program at $PROG"
[ -x "$CLI" ] || fail "no command-line formatter at $CLI"

mkdir -p "$WORK/cwd"
file=$WORK/cwd/felulirt.txt
# version N: 8000 marked-up lines (about 200 kB), line `at` changed to `tag`, `extra` lines added.
version() {
    python3 - "$WORK/$1.txt" "$2" "$3" "$4" <<'PY'
import sys
out, at, tag, extra = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
lines = [b"sor %05d: #ritkitott# es $alahuzott$ szoveg\r\n" % i for i in range(8000 + extra)]
lines[at] = lines[at].replace(b"szoveg", tag.encode().ljust(6, b"x")[:6])
open(out, "wb").write(b"".join(lines))
PY
}
version v0 0 szoveg 0
version v1 0 ELSO 40       # its first line and lines added
version v2 4000 KOZEP 80   # only a line in the middle, past the start compared, and lines added
version v3 0 HARMAD 90
cp "$WORK/v0.txt" "$file"

start_xvfb
without_status_bar  # the box and the button where the design has them
( cd "$WORK/cwd" && exec "$PROG" felulirt.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "felulirt.txt – $MAIN"; main=$WIN
geometry "$main"
bar=$((WH - 502))   # the menu bar above the designed client area

# box_text: what the box holds, through the clipboard, line ends made LF (the selection has no
# line end after its last row).
box_text() {
    put_sentinel
    # Read once the program owns the clipboard. A copy of the program's that lost the clipboard
    # (its key press older than the sentinel) is asked for again, never the sentinel put again.
    local tries=0 polls text
    while :; do
        keys "$main" ctrl+a ctrl+c
        for polls in $(seq 20); do
            text=$(timeout 5 xclip -selection clipboard -o 2>/dev/null; printf x)
            text=${text%x}
            [ "$text" != "$SENTINEL" ] && break 2
            sleep 0.05
        done
        tries=$((tries + 1))
        [ $tries -lt 10 ] || break
    done
    printf '%s' "$text" | tr -d '\r' | sed -e '$a\'
}

# rewritten_to VERSION [--plain]: `cat VERSION > file`, then the box must show what the
# command-line formatter gives for it within REWRITE_LIMIT seconds.
rewritten_to() {
    local name=$1 expected=$WORK/expected.$1 t0 took
    "$CLI" ${2:-} "$WORK/$name.txt" | tr -d '\r' >"$expected" || fail "the command-line formatter failed"
    # Not what is shown now: otherwise the wait below proves nothing.
    box_text | cmp -s - "$expected" && fail "the box shows $name before it was written"
    local inode=$(stat -c %i "$file")
    t0=$(date +%s.%N)
    sh -c 'cat "$1" > "$2"' sh "$WORK/$name.txt" "$file"
    [ "$(stat -c %i "$file")" = "$inode" ] || fail "the rewrite made a new file"
    until box_text >"$WORK/shown" && cmp -s "$WORK/shown" "$expected"; do
        took=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$t0" "$(date +%s.%N)")
        python3 -c "import sys; sys.exit(float(sys.argv[1]) > float(sys.argv[2]))" "$took" "$((REWRITE_LIMIT + 3))" ||
            fail "the box did not show $name within $((REWRITE_LIMIT + 3)) s of the rewrite:
$(diff "$WORK/shown" "$expected" | head -6)"
    done
    took=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$t0" "$(date +%s.%N)")
    log "$name shown ${2:-formatted} after the rewrite in place: $took s (read back included)"
    python3 -c "import sys; sys.exit(float(sys.argv[1]) > float(sys.argv[2]))" "$took" "$REWRITE_LIMIT" ||
        fail "showing $name took $took s, more than $REWRITE_LIMIT s"
}

sleep 1   # the first file shown and painted
rewritten_to v1
rewritten_to v2
# The plain view stays plain when the file is written over.
click "$main" $((200 + 256 / 2)) $((bar + 456 + 25 / 2))
sleep 0.5
rewritten_to v3 --plain

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
