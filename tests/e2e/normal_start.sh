#!/usr/bin/env bash
# A normal start and a normal end of the real program under a private X server.
#   normal_start.sh PROGRAM close|exit
# The program finds its information file although the working directory is an empty folder;
# only the main window shows; Help > Information shows the information window and its
# "Bezárás" button hides it; the main window is then closed while the information window is
# shown again, by a close request from the title bar (close) or by File > Exit (exit), and the
# program ends with status 0, both windows gone.
source "$(dirname "$0")/lib.sh"
PROG=$1 HOW=$2
TEST_NAME=normal_start_$HOW
MAIN="Szövegformázó alkalmazás" INFO="Tájékoztató"
[ -x "$PROG" ] || fail "no program at $PROG"

start_xvfb
mkdir -p "$WORK/cwd"
start_app "$PROG" "$WORK/cwd"

wait_window "$MAIN"; main=$WIN
log "main window $main"
assert_no_window "$INFO" "the information window must stay hidden at start-up"

# Help (second menu) > Information (first of two items).
menu_pick "$main" 1 0 2
wait_window "$INFO"; info=$WIN
log "information window $info shown"

click "$info" $((176 + 75 / 2)) $((328 + 25 / 2))   # Bezárás
wait_no_window "$INFO"
app_running || fail "hiding the information window ended the program"
[ -n "$(find_window "$MAIN")" ] || fail "hiding the information window hid the main window"
log "Bezárás hid the information window"

menu_pick "$main" 1 0 2
wait_window "$INFO"
log "information window shown again"

case $HOW in
close) close_window "$main" ;;
exit) menu_pick "$main" 0 4 5 ;;   # File (first menu) > Exit (last of five items)
*) fail "unknown way to close: $HOW" ;;
esac
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
