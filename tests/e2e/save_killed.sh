#!/usr/bin/env bash
# SIGTERM while the window saves in place: a large marked-up file with a second hard link is
# opened (formatted), and Mentés (Ctrl+S, its own name typed, Igen to the question) writes the
# rows over it in place, as a file with two links is never replaced. Each try sends SIGTERM to
# the program at a random moment of the save: every other try from Igen to a little past the
# time a whole save takes, the others while its backup stands beside the file (the old bytes
# kept while the new ones are written over them). The
# file (and its other link) must hold exactly the old or exactly the new bytes, nothing may be
# left beside it or in the temporary folder, and the program must have ended by the signal.
#   save_killed.sh PROGRAM CLI GEN_MARKUP
#   SZF_KILL_MB    the file's size in MB (30 unless told)
#   SZF_KILL_TRIES how many SIGTERMs (10 unless told)
source "$(dirname "$0")/lib.sh"
PROG=$1 CLI=$2 GEN=$3
TEST_NAME=save_killed
MAIN="Szövegformázó alkalmazás" CAPTION="szovegformazo"
MB=${SZF_KILL_MB:-30}
TRIES=${SZF_KILL_TRIES:-10}
[ -x "$PROG" ] || fail "no program at $PROG"
[ -x "$CLI" ] || fail "no command-line formatter at $CLI"

mkdir -p "$WORK/cwd" "$WORK/in" "$WORK/tmp"
file=$WORK/in/nagy.txt
python3 "$GEN" "${MB}M" --seed 25 -o "$WORK/old" || fail "could not make the fixture"
"$CLI" "$WORK/old" >"$WORK/new" || fail "the command-line formatter failed"
cmp -s "$WORK/old" "$WORK/new" && fail "the fixture looks the same formatted"
log "old $(stat -c %s "$WORK/old") bytes, new $(stat -c %s "$WORK/new") bytes"
cp "$WORK/old" "$file"
ln "$file" "$WORK/in/masik.txt"
# Whether the save has finished: a whole new file, and its backup gone.
saved() { cmp -s "$file" "$WORK/new" && [ "$(ls -A "$WORK/in" | wc -l)" -eq 2 ]; }
# Whether a backup of the old bytes stands beside the file, looked at without starting a process.
shopt -s nullglob dotglob
backed_up() { local b=("$WORK/in"/.nagy.txt.*); [ ${#b[@]} -gt 0 ]; }

start_xvfb

# save_over: starts the program, opens the file and answers Igen to Mentés over it; IGEN_AT is
# the moment the key was sent, in nanoseconds.
save_over() {
    cp "$WORK/old" "$file"   # in place: the second link keeps sharing it
    start_app "$PROG" "$WORK/cwd" TMPDIR="$WORK/tmp"
    wait_window "$MAIN"; main=$WIN
    open_file "$main" "$file"
    wait_window "nagy.txt – $MAIN"
    keys "$main" ctrl+s
    choose "Save file as" "$file"
    wait_window "$CAPTION"
    keys "$WIN" alt+i
    IGEN_AT=$(date +%s%N)
}

# until_backed_up: waits until the save's backup appears; BACKUP_AT is that moment.
until_backed_up() {
    local deadline=$((SECONDS + WAIT))
    until backed_up; do
        [ $SECONDS -lt $deadline ] || fail "no backup appeared beside the file within ${WAIT}s"
    done
    BACKUP_AT=$(date +%s%N)
}

# First a whole save, for how long it and its backup take.
save_over
until_backed_up
deadline=$((SECONDS + WAIT))
while backed_up; do
    [ $SECONDS -lt $deadline ] || fail "the save did not end within ${WAIT}s"
done
done_at=$(date +%s%N)
save_ms=$(((done_at - IGEN_AT) / 1000000)) backup_ms=$(((done_at - BACKUP_AT) / 1000000))
until saved; do
    [ $SECONDS -lt $deadline ] || fail "the whole save did not leave the new bytes"
    sleep 0.01
done
log "a whole save took ${save_ms} ms from Igen, its backup stood for ${backup_ms} ms"
close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS after the whole save, expected 0"

olds=0 news=0
for try in $(seq 1 "$TRIES"); do
    save_over
    if [ $((try % 2)) -eq 1 ]; then
        from=Igen span_ms=$save_ms
    else
        until_backed_up
        from="the backup" span_ms=$backup_ms
    fi
    delay_ms=$((RANDOM % (span_ms * 5 / 4 + 1)))
    sleep "$((delay_ms / 1000)).$(printf %03d $((delay_ms % 1000)))"
    kill -TERM "$APP_PID"
    wait_exit
    [ "$APP_STATUS" -eq 143 ] || fail "try $try: exit status $APP_STATUS, expected 143 (SIGTERM)"
    if cmp -s "$file" "$WORK/old"; then
        olds=$((olds + 1)) outcome=old
    elif cmp -s "$file" "$WORK/new"; then
        news=$((news + 1)) outcome=new
    else
        fail "try $try (SIGTERM ${delay_ms} ms after $from): the file is neither old nor new ($(stat -c %s "$file") bytes)"
    fi
    [ "$(stat -c %i "$file")" = "$(stat -c %i "$WORK/in/masik.txt")" ] || fail "try $try: the hard link was broken"
    [ "$(ls -A "$WORK/in" | tr '\n' ' ')" = "masik.txt nagy.txt " ] ||
        fail "try $try: left beside the file: $(ls -A "$WORK/in")"
    [ -z "$(ls -A "$WORK/tmp")" ] || fail "try $try: left in the temporary folder: $(ls -A "$WORK/tmp")"
    log "try $try: SIGTERM ${delay_ms} ms after $from, the file $outcome, nothing left"
done
log "outcomes of $TRIES tries: $olds old, $news new"
log "PASS"
