#!/usr/bin/env bash
# The view follows the file: a 1 MB marked-up file named at start is changed on disk, in place
# and by writing a temporary file and renaming it over the old one, in the formatted and in the
# plain view. Each change must reach the screen within RELOAD_LIMIT seconds (the time is
# printed), and Ctrl+S must then save what the command-line formatter gives for the new content
# in the view shown. F5 reads the file again in the view shown. A file that is removed leaves
# the box as it is, with no error.
#   follow_file.sh PROGRAM CLI GENERATOR
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1") CLI=$(realpath "$2") GEN=$(realpath "$3")
TEST_NAME=follow_file
MAIN="Szövegformázó alkalmazás"
RELOAD_LIMIT=${SZF_RELOAD_LIMIT:-0.3}
[ -x "$PROG" ] || fail "no program at $PROG"
[ -x "$CLI" ] || fail "no command-line formatter at $CLI"

mkdir -p "$WORK/cwd" "$WORK/out"
file=$WORK/cwd/figyelt.txt
for seed in 1 2 3 4 5; do
    python3 "$GEN" 1M --seed "$seed" -o "$WORK/v$seed.txt" || fail "cannot generate the input"
done
cp "$WORK/v1.txt" "$file"

start_xvfb
without_status_bar  # the box and the button where the design has them
( cd "$WORK/cwd" && exec "$PROG" figyelt.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "figyelt.txt – $MAIN"; main=$WIN
geometry "$main"
bar=$((WH - 502))   # the menu bar above the designed client area
box="48 $((bar + 48)) 566 368"
sleep 1             # the first file shown and painted

# changed_to SEED HOW: puts version SEED of the file in place (HOW=write) or renames a copy
# over it (HOW=rename), and waits until the box on screen changes.
changed_to() {
    local seed=$1 how=$2 took
    if [ "$how" = rename ]; then
        cp "$WORK/v$seed.txt" "$file.tmp~"
        took=$(python3 "$E2E_DIR/x11_watch.py" "$main" $box 5 mv "$file.tmp~" "$file") ||
            fail "the box did not change within 5 s after the file was renamed over"
    else
        took=$(python3 "$E2E_DIR/x11_watch.py" "$main" $box 5 cp "$WORK/v$seed.txt" "$file") ||
            fail "the box did not change within 5 s after the file was written"
    fi
    log "reload after $how of 1 MB: $took s"
    python3 -c "import sys; sys.exit(float(sys.argv[1]) > float(sys.argv[2]))" "$took" "$RELOAD_LIMIT" ||
        fail "the reload took $took s, more than $RELOAD_LIMIT s"
}

# saved_is EXPECTED: Ctrl+S under a fresh name; the file must hold EXPECTED's bytes.
saves=0
saved_is() {
    local expected=$1 name
    saves=$((saves + 1)); name=$WORK/out/mentett$saves
    keys "$main" ctrl+s
    choose "Save file as" "$name"
    wait_file "$name.txt" "$expected"
    cmp -s "$name.txt" "$expected" || fail "$name.txt is not what the command-line formatter gives"
}

changed_to 2 write
"$CLI" "$file" >"$WORK/expected" && saved_is "$WORK/expected"
changed_to 3 rename
"$CLI" "$file" >"$WORK/expected" && saved_is "$WORK/expected"
# A second change after a rename is seen too.
changed_to 4 write
"$CLI" "$file" >"$WORK/expected" && saved_is "$WORK/expected"

# The plain view stays plain when the file changes.
click "$main" $((200 + 256 / 2)) $((bar + 456 + 25 / 2))
sleep 0.5
changed_to 5 rename
"$CLI" --plain "$file" >"$WORK/expected" && saved_is "$WORK/expected"
changed_to 1 write
"$CLI" --plain "$file" >"$WORK/expected" && saved_is "$WORK/expected"

# F5 reads it again and keeps the view.
keys "$main" F5
sleep 0.5
saved_is "$WORK/expected"
log "F5 kept the plain view"

# A removed file leaves the box as it is, and no error is shown.
if python3 "$E2E_DIR/x11_watch.py" "$main" $box 1.5 rm "$file" >/dev/null; then
    fail "the box changed when the file was removed"
fi
assert_no_window "szovegformazo" "no error is reported for a file that is gone"
saved_is "$WORK/expected"
log "removing the file left the box as it was"

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
