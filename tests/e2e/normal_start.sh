#!/usr/bin/env bash
# A normal start and a normal end of the real program under a private X server.
#   normal_start.sh PROGRAM close|exit
# The program finds its information file although the working directory is an empty folder;
# only the main window shows, at its designed place, with the program's icon; Help > Information shows the information window and its
# "Bezárás" button (clicked, then at the next showing pressed by Enter) hides it; the main window is then closed while the information window is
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

# where_designed WINDOW X Y WIDTH: on a screen where it fits, the window's frame (the window
# itself without a window manager) lies at the designed place, and the window has its width.
where_designed() {
    outer_geometry "$1"
    [ "$OX,$OY" = "$2,$3" ] || fail "window $1 is at $OX,$OY, designed at $2,$3"
    [ "$WW" -eq "$4" ] || fail "window $1 is $WW wide, designed $4"
}
# has_icon WINDOW: the program's icon and class, by which title bars and task switchers show it.
# The icon is scalable, so the program offers it from small to large; a window manager's
# stand-in for a window without one is a single size.
has_icon() {
    local sizes
    sizes=$(xprop -id "$1" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    [[ $sizes == *"Icon (16 x 16)"*"Icon (128 x 128)"* ]] || fail "window $1 has not the program's icon: $sizes"
    [ "$(xprop -id "$1" WM_CLASS 2>/dev/null)" = 'WM_CLASS(STRING) = "szovegformazo", "szovegformazo"' ] ||
        fail "window $1: $(xprop -id "$1" WM_CLASS)"
}
where_designed "$main" 346 252 679
has_icon "$main"

menu_pick "$main" '&Súgó' '&Tájékoztató'
wait_window "$INFO"; info=$WIN
log "information window $info shown"
where_designed "$info" 382 216 432
has_icon "$info"

click "$info" $((176 + 75 / 2)) $((328 + 25 / 2))   # Bezárás
wait_no_window "$INFO"
app_running || fail "hiding the information window ended the program"
[ -n "$(find_window "$MAIN")" ] || fail "hiding the information window hid the main window"
log "Bezárás hid the information window"

# Enter on the button presses it: a click in the text box, Tab to the button, Enter.
menu_pick "$main" '&Súgó' '&Tájékoztató'
wait_window "$INFO"; info=$WIN
focus "$info"
click "$info" $((24 + 384 / 2)) $((16 + 296 / 2))
xdotool key --delay 50 Tab Return
wait_no_window "$INFO"
log "Enter on Bezárás hid the information window"

menu_pick "$main" '&Súgó' '&Tájékoztató'
wait_window "$INFO"
log "information window shown again"

case $HOW in
close) close_window "$main" ;;
exit) menu_pick "$main" '&Fájl' '&Kilépés' ;;
*) fail "unknown way to close: $HOW" ;;
esac
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
