#!/usr/bin/env bash
# A save that cannot be written whole leaves nothing behind and does not end the program: it runs
# under a file-size limit smaller than what File > Save writes. The write fails part-way, the
# error dialog says so and why, OK goes on, and the folder saved into holds nothing afterwards.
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
CAPTION=szovegformazo
wait_window "$CAPTION"; box=$WIN
dialog_text "$box"
expected="Unable to write file \"$WORK/out/uj.txt\": File too large."
[ "$(head -n1 <<<"$TEXT")" = "$expected" ] || fail "error dialog: \"$(head -n1 <<<"$TEXT")\", expected \"$expected\""
log "error dialog: $(head -n1 <<<"$TEXT")"
keys "$box" Return                            # OK: go on
wait_no_window "$CAPTION"
app_running || fail "the program ended after the failed save"
left=$(ls -A "$WORK/out")
[ -z "$left" ] || fail "the failed save left files behind: $left"
close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
