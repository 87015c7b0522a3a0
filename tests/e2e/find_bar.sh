#!/usr/bin/env bash
# The find bar as a person with a screen reader meets it: Ctrl+F puts the keyboard in the field,
# which is named; "Nincs találat" reaches the accessibility bus as the field's description, with
# a description-changed event that a reader speaks; Alt+B turns on Kis- és nagybetű; Tab reaches
# the bar's close button, and Space on it gives the keyboard back to the box.
#   find_bar.sh PROGRAM
# Needs dbus-run-session (dbus), at-spi2-core and python3-pyatspi besides the harness's tools.
if [ -z "${SZF_E2E_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (Debian package dbus)"; exit 1; }
    export SZF_E2E_SESSION_BUS=1
    exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1")
TEST_NAME=find_bar
MAIN="Szövegformázó alkalmazás"

mkdir -p "$WORK/cwd"
cp "$E2E_DIR/../../data/tajekoztato.dat" "$WORK/cwd/"
printf '%b' 'Alma k\xf6rte\r\n' >"$WORK/cwd/a.txt"

start_xvfb
start_atspi
( cd "$WORK/cwd" && exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$PROG" a.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "a.txt – $MAIN"; main=$WIN

# What a reader hears of description changes, from before the bar opens (appended, so the
# file can be emptied while it is written).
"$ATSPI_PY" "$E2E_DIR/atspi_node.py" "$APP_PID" listen >>"$WORK/told.jsonl" 2>"$WORK/told.err" &

deadline=$((SECONDS + 2 * WAIT))
until grep -q listening "$WORK/told.jsonl"; do
    [ $SECONDS -lt $deadline ] || fail "the AT-SPI listener did not start ($(cat "$WORK/told.err"))"
    sleep 0.1
done

# wait_field JSON: until the focused single-line text node reads JSON (name and focus, and with
# a description when the JSON has one).
wait_field() {
    local deadline=$((SECONDS + 2 * WAIT)) got
    while :; do
        got=$("$ATSPI_PY" "$E2E_DIR/atspi_node.py" "$APP_PID" field 2>"$WORK/field.err")
        if python3 -c 'import json, sys
got, want = json.loads(sys.argv[1]), json.loads(sys.argv[2])
sys.exit(0 if all(got.get(k) == v for k, v in want.items()) else 1)' "$got" "$1"; then
            return 0
        fi
        [ $SECONDS -lt $deadline ] || fail "the focused field is $got, expected $1 ($(cat "$WORK/field.err"))"
        sleep 0.2
    done
}

# wait_told NAME DESCRIPTION: until a description-changed event of the node named NAME carried
# DESCRIPTION.
wait_told() {
    local deadline=$((SECONDS + 2 * WAIT))
    until python3 -c 'import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    if e.get("name") == sys.argv[2] and e.get("description") == sys.argv[3]:
        sys.exit(0)
sys.exit(1)' "$WORK/told.jsonl" "$1" "$2"; do
        [ $SECONDS -lt $deadline ] || fail "no description-changed event of \"$1\" with \"$2\" (heard: $(cat "$WORK/told.jsonl"))"
        sleep 0.2
    done
}

keys "$main" ctrl+f
wait_field '{"name": "Keresés", "focused": true}'
log "Ctrl+F: the named search field has the keyboard"

xdotool type --delay 50 xyz
wait_field '{"name": "Keresés", "description": "Nincs találat"}'
wait_told Keresés "Nincs találat"
log "\"Nincs találat\" is the field's description, and its change an event"

# "alma" is there as "Alma": found while case does not matter, not once Alt+B says it does.
xdotool key --delay 50 ctrl+a
xdotool type --delay 50 alma
# Found: no status, and with no description of its own Qt gives the field's placeholder.
wait_field '{"name": "Keresés", "description": "Keresés"}'
# Three letters not found, told once.
told=$(grep -c '"name": "Keresés", "description": "Nincs találat"' "$WORK/told.jsonl")
[ "$told" -eq 1 ] || fail "\"Nincs találat\" told $told times for one search word ($(cat "$WORK/told.jsonl"))"
: >"$WORK/told.jsonl"
# Alt+B gives the case box the keyboard, and the box is told the status as the field is.
xdotool key alt+b
wait_told Keresés "Nincs találat"
wait_told "Kis- és nagybetű" "Nincs találat"
log "Alt+B: Kis- és nagybetű, and \"alma\" is not found in \"Alma\""

# From the case box, Tab goes on to the close button.
xdotool key --delay 80 Tab space
deadline=$((SECONDS + 2 * WAIT))
until "$ATSPI_PY" "$E2E_DIR/atspi_box.py" "$APP_PID" 2>/dev/null | python3 -c 'import json, sys
sys.exit(0 if json.load(sys.stdin).get("box", {}).get("focused") else 1)'; do
    [ $SECONDS -lt $deadline ] || fail "after the close button the box has no keyboard"
    sleep 0.2
done
wait_field '{}'
log "Tab reaches the close button; Space on it hands the keyboard back to the box"

keys "$main" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS"
echo PASS
