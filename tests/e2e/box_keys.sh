#!/usr/bin/env bash
# The keys through a paragraph that wraps into many screen lines, in the window's own size: a
# three-line file whose middle line is some 50 words, opened formatted; 40 Shift+Down from the
# top select to the end of the text, 40 Shift+Up from the end back to its start, and Ctrl+C
# copies each time what the box shows.
#   box_keys.sh PROGRAM CLI
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1") CLI=$(realpath "$2")
TEST_NAME=box_keys
MAIN="Szövegformázó alkalmazás"
[ -x "$PROG" ] || fail "no program at $PROG"
[ -x "$CLI" ] || fail "no command-line formatter at $CLI"

mkdir -p "$WORK/cwd"
python3 - "$WORK/cwd/hosszu.txt" <<'PY'
import sys
words = ("alma körte szilva sárgabarack meggy cseresznye dió mogyoró "
         "földieper feketeribizli ").split()
middle = " ".join(words[i % len(words)] for i in range(50))
with open(sys.argv[1], "wb") as f:
    f.write(("Első sor\r\n" + middle + "\r\nHarmadik sor\r\n").encode("cp1250"))
PY
"$CLI" "$WORK/cwd/hosszu.txt" | python3 -c '
import sys
rows = sys.stdin.buffer.read().decode("cp1250")
sys.stdout.write(rows[:-2].replace("\r\n", "\n") if rows.endswith("\r\n") else rows)' >"$WORK/expected" ||
    fail "the command-line formatter failed"
length=$(sed -n 3p "$WORK/expected" | wc -m)
[ "$length" -gt 380 ] || fail "the middle line has only $length characters"

start_xvfb
( cd "$WORK/cwd" && exec "$PROG" hosszu.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "hosszu.txt – $MAIN"; main=$WIN
sleep 0.5  # the rows shown

# copied_is WHAT: Ctrl+C, then the clipboard holds the expected text.
copied_is() {
    put_sentinel
    keys "$main" ctrl+c
    local deadline=$((SECONDS + WAIT))
    until xclip -o -selection clipboard 2>/dev/null | cmp -s - "$WORK/expected"; do
        [ $SECONDS -lt $deadline ] ||
            fail "$1: the clipboard holds \"$(xclip -o -selection clipboard 2>&1 | head -c 300)\""
        sleep 0.2
    done
}

keys "$main" ctrl+Home
keys "$main" $(printf 'shift+Down %.0s' $(seq 40))
copied_is "40 Shift+Down from the top"
log "40 Shift+Down from the top selected to the end of the text"
keys "$main" ctrl+End
keys "$main" $(printf 'shift+Up %.0s' $(seq 40))
copied_is "40 Shift+Up from the end"
log "40 Shift+Up from the end selected to its start"

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
