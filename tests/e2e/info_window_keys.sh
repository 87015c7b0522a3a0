#!/usr/bin/env bash
# The information window by the keys alone: F1 brings it up with its text holding the keyboard,
# so Page Down moves through it at once; F1 again changes nothing; Escape closes it and the
# keyboard is back in the main window's box. Read over AT-SPI, where the focus is.
#   info_window_keys.sh PROGRAM
# Needs dbus-run-session (dbus), at-spi2-core and python3-pyatspi besides the harness's tools.
if [ -z "${SZF_E2E_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (Debian package dbus)"; exit 1; }
    export SZF_E2E_SESSION_BUS=1
    exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1")
TEST_NAME=info_window_keys
MAIN="a.txt – Szövegformázó alkalmazás" INFO="Tájékoztató"

mkdir -p "$WORK/cwd"
cp "$E2E_DIR/../../data/tajekoztato.dat" "$WORK/cwd/"
printf 'egy\r\nketto\r\n' >"$WORK/cwd/a.txt"

start_xvfb
start_atspi
( cd "$WORK/cwd" && exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$PROG" a.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "$MAIN"; main=$WIN

# focused: what has the keyboard, as JSON; wait_focused JSON: until its fields read as JSON's.
focused() { "$ATSPI_PY" "$E2E_DIR/atspi_node.py" "$APP_PID" focused 2>"$WORK/focused.err"; }
wait_focused() {
    local deadline=$((SECONDS + 2 * WAIT)) got
    while :; do
        got=$(focused)
        python3 -c 'import json, sys
got, want = json.loads(sys.argv[1] or "{}"), json.loads(sys.argv[2])
sys.exit(0 if all(got.get(k) == v for k, v in want.items()) else 1)' "$got" "$1" && { FOCUSED=$got; return 0; }
        [ $SECONDS -lt $deadline ] || fail "the focus is on $got, expected $1 ($(cat "$WORK/focused.err"))"
        sleep 0.2
    done
}
caret() { python3 -c 'import json, sys; print(json.loads(sys.argv[1])["caret"])' "$FOCUSED"; }

focus "$main"
wait_focused "{\"role\": \"text\", \"window\": \"$MAIN\"}"
keys "$main" F1
wait_window "$INFO"; info=$WIN
wait_focused "{\"role\": \"text\", \"window\": \"$INFO\", \"caret\": 0}"
log "F1: the information text has the keyboard"

# Page Down, typed at once, with no click: the caret goes a screenful down the text.
xdotool key Next
deadline=$((SECONDS + 2 * WAIT))
while :; do
    wait_focused "{\"role\": \"text\", \"window\": \"$INFO\"}"
    [ "$(caret)" -gt 0 ] && break
    [ $SECONDS -lt $deadline ] || fail "Page Down left the caret at $(caret)"
    sleep 0.2
done
paged=$(caret)
log "Page Down: the caret is at $paged"

# F1 on the window already shown: it stays as it is, the keyboard where it was.
xdotool key F1
sleep 0.5
wait_focused "{\"role\": \"text\", \"window\": \"$INFO\", \"caret\": $paged}"
log "F1 again changes nothing"

xdotool key Escape
wait_no_window "$INFO"
wait_focused "{\"role\": \"text\", \"window\": \"$MAIN\"}"
log "Escape: closed, the keyboard back in the main window's box"

# Shown again from hidden, the text has the keyboard once more.
keys "$main" F1
wait_window "$INFO"
wait_focused "{\"role\": \"text\", \"window\": \"$INFO\"}"
xdotool key Escape
wait_no_window "$INFO"

keys "$main" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS"
echo PASS
