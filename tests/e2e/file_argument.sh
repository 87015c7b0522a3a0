#!/usr/bin/env bash
# The program started with file names, and driven from the keyboard.
#   file_argument.sh PROGRAM CLI
# --help, --version and an unknown option answer without a display. Started with a toolkit
# option, a relative file name and a second name from an unrelated working directory, it says on standard error
# that the second is not opened and shows the first formatted: Ctrl+S saves what it shows, which
# must be what the command-line formatter gives. Ctrl+O then opens a bare name typed into the
# open dialog from the first file's folder. F1 shows the information window, Ctrl+Q ends the
# program with status 0. A name that does not exist gives the error dialog, after which the
# program goes on.
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1") CLI=$(realpath "$2")
TEST_NAME=file_argument
MAIN="Szövegformázó alkalmazás" INFO="Tájékoztató"
[ -x "$PROG" ] || fail "no program at $PROG"
[ -x "$CLI" ] || fail "no command-line formatter at $CLI"

# --- Options: no display is needed to answer them ---------------------------------------------
out=$WORK/out.txt err=$WORK/err.txt
for opt in --help --version; do
    env -u DISPLAY -u WAYLAND_DISPLAY "$PROG" "$opt" >"$out" 2>"$err"
    status=$?
    [ "$status" -eq 0 ] || fail "$opt: exit status $status (stderr: $(cat "$err"))"
    [ -s "$out" ] || fail "$opt printed nothing on standard output"
    [ ! -s "$err" ] || fail "$opt wrote to standard error: $(cat "$err")"
done
"$PROG" --version >"$out"
grep -qxE 'szovegformazo [0-9]+\.[0-9]+\.[0-9]+' "$out" || fail "--version printed: $(cat "$out")"
"$PROG" --help >"$out"
grep -q 'szovegformazo \[FÁJL\]' "$out" || fail "--help shows no usage line: $(cat "$out")"
env -u DISPLAY -u WAYLAND_DISPLAY "$PROG" --nincs-ilyen a.txt >"$out" 2>"$err"
status=$?
[ "$status" -eq 2 ] || fail "an unknown option gave exit status $status, expected 2"
[ ! -s "$out" ] || fail "an unknown option wrote to standard output: $(cat "$out")"
[ "$(head -n 1 "$err")" = "szovegformazo: ismeretlen kapcsoló: --nincs-ilyen" ] ||
    fail "an unknown option's first line is: $(head -n 1 "$err")"
tail -n +2 "$err" | cmp -s - <("$PROG" --help) || fail "the usage does not follow the unknown option's line"
log "options answered"

# --- A file named at start ---------------------------------------------------------------------
mkdir -p "$WORK/cwd/docs" "$WORK/out" "$WORK/elsewhere"
printf '%b' 'Els\xf5 #ritk\xedtott# sor\r\nEz $al\xe1h\xfazott$, ez ## \xe9s $$ jel\r\n' >"$WORK/cwd/docs/elso.txt"
printf '%b' 'M\xe1sodik $f\xe1jl$\r\n#a mappa#b\xf3l\r\n' >"$WORK/cwd/docs/masodik.txt"
"$CLI" "$WORK/cwd/docs/elso.txt" >"$WORK/expected-elso" || fail "the command-line formatter failed"
"$CLI" "$WORK/cwd/docs/masodik.txt" >"$WORK/expected-masodik" || fail "the command-line formatter failed"

start_xvfb
# A toolkit option and its value among them are the toolkit's, not file names.
( cd "$WORK/cwd" && exec "$PROG" -style Fusion docs/elso.txt docs/masodik.txt ) </dev/null >"$APP_LOG" 2>"$WORK/app.err" &
APP_PID=$!
# The title names the file shown, without its folder.
wait_window "elso.txt – $MAIN"; main=$WIN
grep -qF "szovegformazo: csak az első fájlt nyitja meg, ezt nem: docs/masodik.txt" "$WORK/app.err" ||
    fail "nothing on standard error about the second file: $(cat "$WORK/app.err")"

# save_as NAME EXPECTED: Ctrl+S, the name typed into the save dialog, then the file compared.
save_as() {
    local name=$1 expected=$2
    keys "$main" ctrl+s
    choose "Save file as" "$name"
    wait_file "$name.txt"
    cmp "$name.txt" "$expected" || fail "$name.txt is not what the command-line formatter gives"
    log "$name.txt as expected"
}
save_as "$WORK/out/elso" "$WORK/expected-elso"

# The open dialog starts in the folder of the file named at start: a bare name is found there.
keys "$main" ctrl+o
choose "Open existing file" masodik.txt
wait_window "masodik.txt – $MAIN"
save_as "$WORK/out/masodik" "$WORK/expected-masodik"

keys "$main" F1
wait_window "$INFO"; info=$WIN
log "F1 showed the information window"
click "$info" $((176 + 75 / 2)) $((328 + 25 / 2))   # Bezárás
wait_no_window "$INFO"
keys "$main" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "Ctrl+Q: exit status $APP_STATUS, expected 0"

# --- A name that does not exist ----------------------------------------------------------------
( cd "$WORK/elsewhere" && exec "$PROG" nincs.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "szovegformazo"; box=$WIN
dialog_text "$box"
[ "${TEXT%%$'\n'*}" = "File not found." ] || fail "error dialog says: $TEXT"
keys "$box" Return
wait_no_window "szovegformazo"
wait_window "$MAIN"; main=$WIN   # nothing shown: the program's name alone
app_running || fail "the program ended after OK"
keys "$main" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
