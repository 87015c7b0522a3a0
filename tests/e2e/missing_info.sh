#!/usr/bin/env bash
# A start-up that fails because the information file is nowhere the program looks.
#   missing_info.sh PROGRAM ok|cancel
# The program is copied alone into an empty folder and started from another empty folder. The
# error dialog, captioned with the program's name, names the file; the main window never shows.
# OK: a second box "Error" reports run-time error 217, and after its OK the status is 217.
# Cancel: the program ends at once with status 0 and shows no second box.
source "$(dirname "$0")/lib.sh"
PROG=$1 ANSWER=$2
TEST_NAME=missing_info_$ANSWER
MAIN="Szövegformázó alkalmazás" CAPTION="szovegformazo"
[ -x "$PROG" ] || fail "no program at $PROG"

mkdir -p "$WORK/bin" "$WORK/cwd"
cp "$PROG" "$WORK/bin/szovegformazo"
start_xvfb
start_app "$WORK/bin/szovegformazo" "$WORK/cwd"

wait_window "$CAPTION"; box=$WIN
assert_no_window "$MAIN" "start-up failed"
dialog_text "$box"
expected='Unable to open file "tajekoztato.dat".

Press Ok to ignore.
Press Cancel to stop the program.'
[ "$TEXT" = "$expected" ] ||
    fail "error dialog text:"$'\n'"$TEXT"$'\n'"expected:"$'\n'"$expected"
log "error dialog: $(tr '\n' '|' <<<"$TEXT")"

case $ANSWER in
ok)
    keys "$box" Return      # OK is the default button
    wait_window "Error"; report=$WIN
    assert_no_window "$CAPTION" "the error dialog was answered"
    assert_no_window "$MAIN" "start-up failed"
    dialog_text "$report"
    [[ $TEXT == "Runtime error 217"* ]] || fail "final report: \"$TEXT\""
    log "final report: $(head -n1 <<<"$TEXT")"
    keys "$report" Return
    expected_status=217
    ;;
cancel)
    keys "$box" Escape
    expected_status=0
    ;;
*) fail "unknown answer: $ANSWER" ;;
esac

# Until the program has ended, neither the main window nor (after Cancel) a second box may show.
deadline=$((SECONDS + WAIT))
while app_running; do
    assert_no_window "$MAIN" "start-up failed"
    [ "$ANSWER" = ok ] || assert_no_window "Error" "Cancel stops the program without a report"
    [ $SECONDS -lt $deadline ] || fail "the program did not end within ${WAIT}s"
    sleep 0.05
done
wait_exit
[ "$APP_STATUS" -eq "$expected_status" ] ||
    fail "exit status $APP_STATUS, expected $expected_status"
log "PASS"
