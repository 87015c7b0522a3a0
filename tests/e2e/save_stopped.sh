#!/usr/bin/env bash
# A save stopped part-way leaves nothing behind: the program runs under a file-size limit
# smaller than what File > Save writes, so the system ends it in the middle of the write with
# SIGXFSZ. The folder saved into must hold no temporary file afterwards.
#   save_stopped.sh PROGRAM
source "$(dirname "$0")/lib.sh"
PROG=$1
TEST_NAME=save_stopped
MAIN="Szövegformázó alkalmazás"
[ -x "$PROG" ] || fail "no program at $PROG"

mkdir -p "$WORK/cwd" "$WORK/in" "$WORK/out"
input=$WORK/in/nagy.txt
for i in $(seq 1 40000); do printf 'sor %d, elegendően hosszú ahhoz, hogy sok legyen\r\n' "$i"; done >"$input"
limit_kib=512
[ "$(wc -c <"$input")" -gt $((limit_kib * 2048)) ] || fail "the fixture is too small for the limit"

start_xvfb
( cd "$WORK/cwd" && ulimit -f "$limit_kib" && exec "$PROG" ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
log "started $PROG under a ${limit_kib} KiB file-size limit (pid $APP_PID)"
wait_window "$MAIN"; main=$WIN

open_file "$main" "$input"
menu_pick "$main" '&Fájl' 'M&entés'
choose "Save file as" "$WORK/out/uj"
wait_exit
[ "$APP_STATUS" -eq $((128 + 25)) ] || fail "exit status $APP_STATUS, expected the end by SIGXFSZ (153)"
left=$(ls -A "$WORK/out")
[ -z "$left" ] || fail "the stopped save left files behind: $left"
log "PASS"
