#!/usr/bin/env bash
# The print preview by the keys alone: Page Down, End, Page Up and Home turn its pages at once
# (no Tab first), Ctrl++ and Ctrl+- zoom, Tab reaches every tool button, each named in
# Hungarian, and Ctrl+P and Enter bring up the print dialog, as its print button does. Read
# over AT-SPI: the page field's number, the zoom box's value, the names the focus passes.
#   preview_keys.sh PROGRAM
# Needs dbus-run-session (dbus), at-spi2-core and python3-pyatspi besides the harness's tools.
if [ -z "${SZF_E2E_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (Debian package dbus)"; exit 1; }
    export SZF_E2E_SESSION_BUS=1
    exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1")
TEST_NAME=preview_keys
MAIN="hosszu.txt – Szövegformázó alkalmazás" PREVIEW="Nyomtatási kép: hosszu.txt"

mkdir -p "$WORK/cwd"
cp "$E2E_DIR/../../data/tajekoztato.dat" "$WORK/cwd/"
for i in $(seq 1 300); do printf 'sor %d\r\n' "$i"; done >"$WORK/cwd/hosszu.txt"

start_xvfb
start_atspi
( cd "$WORK/cwd" && exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$PROG" hosszu.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "$MAIN"; main=$WIN

# named NAME: the text of the control named NAME; wait_named NAME TEXT: until it reads TEXT.
named() {
    "$ATSPI_PY" "$E2E_DIR/atspi_node.py" "$APP_PID" named "$1" 2>"$WORK/named.err" |
        python3 -c 'import json, sys; print(json.load(sys.stdin).get("text"))'
}
wait_named() {
    local deadline=$((SECONDS + 2 * WAIT)) got
    until got=$(named "$1"); [ "$got" = "$2" ]; do
        [ $SECONDS -lt $deadline ] || fail "\"$1\" reads \"$got\", expected \"$2\" ($(cat "$WORK/named.err"))"
        sleep 0.2
    done
}
focused_name() {
    "$ATSPI_PY" "$E2E_DIR/atspi_node.py" "$APP_PID" focused 2>/dev/null |
        python3 -c 'import json, sys; print(json.load(sys.stdin).get("name"))'
}
# wait_print_dialog: a window of the program other than these two comes up; Escape closes it
# and the preview is still there.
wait_print_dialog() {
    local deadline=$((SECONDS + WAIT)) w other
    while :; do
        other=
        for w in $(xdotool search --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null); do
            case "$(xdotool getwindowname "$w" 2>/dev/null)" in
            "$MAIN" | "$PREVIEW" | "") ;;
            *) other=$w ;;
            esac
        done
        [ -n "$other" ] && break
        [ $SECONDS -lt $deadline ] || fail "$1 brought up no print dialog"
        sleep 0.1
    done
    log "$1: \"$(xdotool getwindowname "$other")\""
    focus "$other"
    xdotool key Escape
    while xdotool getwindowname "$other" >/dev/null 2>&1 &&
          xwininfo -id "$other" 2>/dev/null | grep -q IsViewable; do
        [ $SECONDS -lt $deadline ] || fail "the print dialog did not close on Escape"
        sleep 0.1
    done
    [ -n "$(find_window "$PREVIEW")" ] || fail "the preview went with the print dialog"
}

keys "$main" ctrl+p
wait_window "$PREVIEW"; preview=$WIN
wait_named Oldalszám 1
focus "$preview"
xdotool key Next
wait_named Oldalszám 2
xdotool key End
deadline=$((SECONDS + 2 * WAIT))
until last=$(named Oldalszám); [ "$last" -gt 2 ] 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "End left the page at \"$last\""
    sleep 0.2
done
xdotool key Prior
wait_named Oldalszám $((last - 1))
xdotool key Home
wait_named Oldalszám 1
log "Page Down, End, Page Up, Home: pages 2, $last, $((last - 1)), 1"

zoom=$(named "Nagyítás mértéke")
xdotool key ctrl+plus
deadline=$((SECONDS + 2 * WAIT))
until zoomed=$(named "Nagyítás mértéke"); [ "$zoomed" != "$zoom" ]; do
    [ $SECONDS -lt $deadline ] || fail "Ctrl++ left the zoom at \"$zoom\""
    sleep 0.2
done
xdotool key ctrl+minus
wait_named "Nagyítás mértéke" "$zoom"
log "Ctrl++: $zoom to $zoomed; Ctrl+-: back to $zoom"

# On page 2 every button is enabled: Tab goes round them all.
xdotool key Next
wait_named Oldalszám 2
reached=
for i in $(seq 1 30); do
    xdotool key Tab
    sleep 0.1
    reached+="$(focused_name)|"
done
for name in "Igazítás az oldal szélességéhez" "Teljes oldal" "Nagyítás" "Kicsinyítés" "Álló" "Fekvő" \
            "Első oldal" "Előző oldal" "Következő oldal" "Utolsó oldal" "Egy oldal" \
            "Két oldal egymás mellett" "Az összes oldal" "Oldalbeállítás" "Nyomtatás"; do
    grep -qF "|$name|" <<<"|$reached" || fail "Tab never reached \"$name\" (reached: $reached)"
done
log "Tab reaches every tool button by its Hungarian name"

# Nyomtatás is the last button: Tab from it goes on to the pages, where Ctrl+P and Enter print.
for i in $(seq 1 30); do
    [ "$(focused_name)" = "Nyomtatás" ] && break
    xdotool key Tab
    sleep 0.1
done
[ "$(focused_name)" = "Nyomtatás" ] || fail "Tab never came to Nyomtatás"
xdotool key Tab
sleep 0.2
xdotool key ctrl+p
wait_print_dialog Ctrl+P
focus "$preview"
xdotool key Return
wait_print_dialog Enter

focus "$preview"
xdotool key Escape
wait_no_window "$PREVIEW"
keys "$main" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS"
echo PASS
