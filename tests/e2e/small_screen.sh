#!/usr/bin/env bash
# Both windows on a screen smaller than the one they were designed on.
#   small_screen.sh PROGRAM WIDTHxHEIGHT
# Each window, with the frame the window manager gives it, lies wholly on the screen, so the
# main window's button can be pressed. Where the designed size fits the window keeps it and is
# only moved, along the axis where it stuck out; where it does not fit it is shrunk to the screen.
source "$(dirname "$0")/lib.sh"
PROG=$1 SCREEN=$2
TEST_NAME=small_screen_$SCREEN
MAIN="Szövegformázó alkalmazás" INFO="Tájékoztató"
[ -x "$PROG" ] || fail "no program at $PROG"
SW=${SCREEN%x*} SH=${SCREEN#*x}

# on_screen WINDOW DESIGNED_X DESIGNED_Y DESIGNED_WIDTH DESIGNED_HEIGHT (of the client area).
# The main window's designed height is 502 and its menu bar, whose height the fonts decide: it
# is given as "502+", any height above 502 counting as the designed one.
on_screen() {
    local w=$1 dx=$2 dy=$3 dw=$4 dh=${5%+} above=
    [ "$5" != "$dh" ] && above=yes
    outer_geometry "$w"
    log "window $w: frame $OX,$OY ${OW}x$OH, inside ${WW}x$WH"
    [ "$OX" -ge 0 ] && [ "$OY" -ge 0 ] && [ $((OX + OW)) -le "$SW" ] && [ $((OY + OH)) -le "$SH" ] ||
        fail "window $w (frame $OX,$OY ${OW}x$OH) does not lie on the ${SCREEN} screen"
    local framew=$((OW - WW)) frameh=$((OH - WH))
    if [ $((dw + framew)) -le "$SW" ]; then
        [ "$WW" -eq "$dw" ] || fail "window $w was narrowed to $WW although $dw fits"
        if [ $((dx + OW)) -le "$SW" ]; then
            [ "$OX" -eq "$dx" ] || fail "window $w moved sideways to $OX although it fits at $dx"
        fi
    else
        [ "$OW" -eq "$SW" ] || fail "window $w is $OW wide on a $SW screen"
    fi
    if [ $((dh + frameh)) -le "$SH" ]; then
        if [ -n "$above" ]; then
            [ "$WH" -gt "$dh" ] || fail "window $w was lowered to $WH although it fits"
        else
            [ "$WH" -eq "$dh" ] || fail "window $w was lowered to $WH although $dh fits"
        fi
        if [ $((dy + OH)) -le "$SH" ]; then
            [ "$OY" -eq "$dy" ] || fail "window $w moved up or down to $OY although it fits at $dy"
        fi
    else
        [ "$OH" -eq "$SH" ] || fail "window $w is $OH high on a $SH screen"
    fi
}

start_xvfb
mkdir -p "$WORK/cwd"
start_app "$PROG" "$WORK/cwd"
wait_window "$MAIN"; main=$WIN
on_screen "$main" 346 252 679 502+
menu_pick "$main" '&Súgó' '&Tájékoztató'
wait_window "$INFO"; info=$WIN
on_screen "$info" 382 216 432 368
close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
