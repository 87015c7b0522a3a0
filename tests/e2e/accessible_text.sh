#!/usr/bin/env bash
# What a screen reader reads of the main window: under a session bus with the accessibility bus,
# the text box is a read-only text node holding the formatted rows, and its caret offset follows
# the keys, and a selection made with them is the primary selection; the information window is a
# window with its title, and the main window's shortcuts work while it has the keyboard.
#   accessible_text.sh PROGRAM CLI
# Needs dbus-run-session (dbus), at-spi2-core and python3-pyatspi besides the harness's tools.
if [ -z "${SZF_E2E_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (Debian package dbus)"; exit 1; }
    export SZF_E2E_SESSION_BUS=1
    exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1") CLI=$(realpath "$2")
TEST_NAME=accessible_text
MAIN="Szövegformázó alkalmazás" INFO="Tájékoztató"

mkdir -p "$WORK/cwd"
cp "$(dirname "$PROG")/tajekoztato.dat" "$WORK/cwd/" 2>/dev/null ||
    cp "$E2E_DIR/../../data/tajekoztato.dat" "$WORK/cwd/"
printf '%b' 'Els\xf5 #ritk\xedtott# sor\r\nm\xe1sodik $sor$\r\n' >"$WORK/cwd/a.txt"
"$CLI" "$WORK/cwd/a.txt" | python3 -c '
import sys
rows = sys.stdin.buffer.read().decode("cp1250")
sys.stdout.write(rows[:-2].replace("\r\n", "\n") if rows.endswith("\r\n") else rows)' >"$WORK/expected" ||
    fail "the command-line formatter failed"

start_xvfb
start_atspi
( cd "$WORK/cwd" && exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$PROG" a.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "a.txt – $MAIN"; main=$WIN

# box FIELD: one field of what the accessibility bus says of the box, as JSON.
box() {
    if ! "$ATSPI_PY" "$E2E_DIR/atspi_box.py" "$APP_PID" >"$WORK/tree.json" 2>"$WORK/tree.err"; then
        cat "$WORK/tree.json" >>"$WORK/tree.err"  # what it said of the missing application
        return 1
    fi
    python3 -c 'import json, sys
tree = json.load(open(sys.argv[1]))
value = tree.get("box", {}).get(sys.argv[2]) if sys.argv[2] != "windows" else tree["windows"]
print(json.dumps(value, ensure_ascii=False))' "$WORK/tree.json" "$1"
}

# wait_box FIELD VALUE: until the field reads VALUE (JSON).
wait_box() {
    # The accessibility bus answers slowly on a loaded machine: twice the usual wait.
    local deadline=$((SECONDS + 2 * WAIT)) got
    while :; do
        got=$(box "$1")
        [ "$got" = "$2" ] && return 0
        [ $SECONDS -lt $deadline ] || fail "box $1 is $got, expected $2 ($(cat "$WORK/tree.err" 2>/dev/null))"
        sleep 0.2
    done
}

expected_json=$(python3 -c 'import json, sys; print(json.dumps(open(sys.argv[1], encoding="utf-8").read(), ensure_ascii=False))' "$WORK/expected")
wait_box text "$expected_json"
wait_box role '"text"'
wait_box readOnly true
wait_box editable false
wait_box focusable true
log "the box is a read-only text node with the formatted rows"

# offset N [END]: where row N of the expected text starts (or, with END, ends).
offset() {
    python3 -c 'import sys
rows = open(sys.argv[1], encoding="utf-8").read().split("\n")
n = int(sys.argv[2])
print(sum(len(r) + 1 for r in rows[:n]) + (len(rows[n]) if len(sys.argv) > 3 else 0))' "$WORK/expected" "$@"
}
# Row 1 is the first row's underline row, row 2 the second line's text.
# The box is named, tells its view, and "sor" of "második $sor$" comes underlined; the hyphens
# under it stay text of their own.
wait_box name '"Szöveg"'
wait_box description '"formázott"'
wait_box underlined "[[$(($(offset 2) + 8)), $(($(offset 2) + 11))]]"
log "the box is named with its view, and its underline reaches the reader as an attribute"
focus "$main"
wait_box focused true
wait_box caret 0
keys "$main" Down
wait_box caret "$(offset 1)"
keys "$main" Down End
wait_box caret "$(offset 2 end)"
keys "$main" shift+Home
wait_box selections "[[$(offset 2), $(offset 2 end)]]"
wait_box caret "$(offset 2)"
# The selection is offered to other programs as the primary selection.
row2=$(sed -n 3p "$WORK/expected")
deadline=$((SECONDS + WAIT))
until [ "$(xclip -o -selection primary 2>/dev/null)" = "$row2" ]; do
    [ $SECONDS -lt $deadline ] || fail "the primary selection is \"$(xclip -o -selection primary 2>&1)\", expected \"$row2\""
    sleep 0.1
done
keys "$main" ctrl+End
count=$(box count)
wait_box caret "$count"
log "the caret offset follows Down, End, Shift+Home and Ctrl+End; the selection is the primary one"

keys "$main" F1
wait_window "$INFO"; info=$WIN
wait_box windows "$(python3 -c 'import json; print(json.dumps([{"name": "a.txt – Szövegformázó alkalmazás", "role": "frame"}, {"name": "Tájékoztató", "role": "frame"}], ensure_ascii=False))')"
log "the information window is a frame with its title"

# The main window's shortcut, typed in the information window.
keys "$info" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "Ctrl+Q in the information window: exit status $APP_STATUS"
log "Ctrl+Q from the information window ends the program"

# A file empty when it is opened grows while it is read: the reader is told of the new rows
# and reads them, and the program runs on.
# expected_json FILE: the box's text for FILE as the command-line formatter gives its rows, as JSON.
expected_json() {
    "$CLI" "$1" | python3 -c '
import json, sys
rows = sys.stdin.buffer.read().decode("cp1250")
text = rows[:-2].replace("\r\n", "\n") if rows.endswith("\r\n") else rows
print(json.dumps(text, ensure_ascii=False))' || fail "the command-line formatter failed on $1"
}
grown=$WORK/cwd/ures.txt
: >"$grown"
( cd "$WORK/cwd" && exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$PROG" ures.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "ures.txt – $MAIN"; main=$WIN
focus "$main"
wait_box focused true
wait_box count 0
"$ATSPI_PY" "$E2E_DIR/atspi_events.py" "$APP_PID" $((2 * WAIT)) >"$WORK/events.json" 2>"$WORK/events.err" &
listener=$!
deadline=$((SECONDS + WAIT))
until grep -q listening "$WORK/events.json"; do
    [ $SECONDS -lt $deadline ] || fail "the event listener did not start ($(cat "$WORK/events.err"))"
    sleep 0.1
done
sleep 1  # the program learns that someone listens
printf 'Els\xf5 sor\r\n' >>"$grown"
wait_box text "$(expected_json "$grown")"
printf 'm\xe1sodik #sor#\r\n' >>"$grown"
wait_box text "$(expected_json "$grown")"
wait_box lastLine '"második  s o r \n"'
keys "$main" ctrl+End
wait_box caret "$(box count)"
app_running || fail "the program ended while the grown file was read"
deadline=$((SECONDS + WAIT))
until grep -q '"kind": "insert".*második' "$WORK/events.json"; do
    [ $SECONDS -lt $deadline ] || fail "no text-changed:insert event with the new row ($(cat "$WORK/events.json"))"
    sleep 0.2
done
kill "$listener" 2>/dev/null
log "the box of a file empty at opening follows its growth; the reader heard and reads the new row"
keys "$main" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "Ctrl+Q after the growth: exit status $APP_STATUS"
echo PASS
