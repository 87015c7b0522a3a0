#!/usr/bin/env bash
# Real use through Qt's own file dialogs, every name typed in full as a person types it: File >
# Open of a small marked-up Windows-1250 file (shown formatted, as the check box is on at start),
# File > Save under a new name without an extension, then the button for the plain view and File
# > Save again, then File > Open of a second file over the first one's name standing in the
# field. Each saved file must hold exactly the bytes the command-line formatter gives for the
# same view, and no list of the dialogs may be left open once they are gone. Last, saving over
# an existing file asks first, in Hungarian whatever the locale: Alt+N and Enter keep the old
# file, Alt+I replaces it.
#   open_save.sh PROGRAM CLI
source "$(dirname "$0")/lib.sh"
PROG=$1 CLI=$2
TEST_NAME=open_save
MAIN="Szövegformázó alkalmazás" CAPTION="szovegformazo"
[ -x "$PROG" ] || fail "no program at $PROG"
[ -x "$CLI" ] || fail "no command-line formatter at $CLI"

mkdir -p "$WORK/cwd" "$WORK/in" "$WORK/out"
input=$WORK/in/minta.txt
# Spaced and underlined spans, doubled markers, accented letters as Windows-1250 bytes
# (\xe1 á, \xe9 é, \xf5 ő, \xfb ű), an LF-only line end and a last line without one.
printf '%b' 'Els\xf5 sor #ritk\xedtott# sz\xf6veg\r\n' \
    'Ez $al\xe1h\xfazott$ \xe9s ez nem\r\n' \
    'Dupla: ## \xe9s $$ jel, #$mindkett\xf5$#\r\n' \
    '\r\n' \
    'Csak LF v\xe9g\xfb sor\n' \
    'Utols\xf3 sor \xe1rv\xedzt\xfbr\xf5' >"$input"
second=$WORK/in/masik.txt
printf '%b' 'M\xe1sik #f\xe1jl#, $m\xe1s$ sorok\r\n' >"$second"
"$CLI" "$input" >"$WORK/expected-formatted" || fail "the command-line formatter failed"
"$CLI" --plain "$input" >"$WORK/expected-plain" || fail "the command-line formatter failed (plain)"
"$CLI" "$second" >"$WORK/expected-second" || fail "the command-line formatter failed (second file)"
"$CLI" --plain "$second" >"$WORK/expected-second-plain" || fail "the command-line formatter failed (second, plain)"
cmp -s "$WORK/expected-formatted" "$WORK/expected-plain" && fail "the fixture looks the same in both views"
cmp -s "$WORK/expected-second" "$WORK/expected-second-plain" && fail "the second fixture looks the same in both views"

start_xvfb
without_status_bar  # the box and the button where the design has them
# The program speaks Hungarian also where the user's locale does not.
start_app "$PROG" "$WORK/cwd" -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C
wait_window "$MAIN"; main=$WIN

# saved_as NAME EXPECTED: waits for the file NAME and compares it with EXPECTED byte for byte.
saved_as() {
    local name=$1 expected=$2
    wait_file "$name"
    if ! cmp "$name" "$expected"; then
        echo "--- saved:"; od -c "$name" | sed -n '1,30p'
        echo "--- expected:"; od -c "$expected" | sed -n '1,30p'
        fail "$name differs from the command-line formatter's output"
    fi
    log "$name: $(wc -c <"$name") bytes as expected"
}

open_file "$main" "$input"
menu_pick "$main" '&Fájl' 'M&entés'
choose "Save file as" "$WORK/out/formazott"
saved_as "$WORK/out/formazott.txt" "$WORK/expected-formatted"

# The button lies below the menu bar, which takes what the window has above its designed height.
click_button() {
    geometry "$main"
    click "$main" $((200 + 256 / 2)) $((WH - 502 + 456 + 25 / 2))
}
click_button                                  # to the plain view
menu_pick "$main" '&Fájl' 'M&entés'   # "minta-sima.txt" suggested
choose "Save file as" "$WORK/out/sima"
saved_as "$WORK/out/sima.txt" "$WORK/expected-plain"

open_file "$main" "$second"                   # "minta.txt" standing in the field
menu_pick "$main" '&Fájl' 'M&entés'
choose "Save file as" "$WORK/out/masik"
saved_as "$WORK/out/masik.txt" "$WORK/expected-second"

# replace KEY OLD: saves the plain view over masik.txt and answers the question with KEY (any
# but Alt+I leads back to the dialog, which is then left). The file must still hold OLD when the
# save dialog comes up, after the previous answer was acted on.
replace() {
    menu_pick "$main" '&Fájl' 'M&entés'
    wait_window "Save file as"
    cmp -s "$WORK/out/masik.txt" "$2" || fail "masik.txt changed before this save (answer before $1)"
    choose "Save file as" "$WORK/out/masik"
    wait_window "$CAPTION"
    keys "$WIN" "$1"
    wait_no_window "$CAPTION"
    if [ "$1" != alt+i ]; then
        # Nem goes back to the dialog for another name; the user gives up there.
        wait_window "Save file as"
        keys "$WIN" Escape
        wait_no_window "Save file as"
    fi
    assert_no_popup "the question was answered"
    log "replace question answered with $1"
}
click_button                                  # plain view of the second file
replace alt+n "$WORK/expected-second"
replace Return "$WORK/expected-second"     # Alt+N kept the old file
replace alt+i "$WORK/expected-second"      # and so did Enter
deadline=$((SECONDS + WAIT))
until cmp -s "$WORK/out/masik.txt" "$WORK/expected-second-plain"; do
    [ $SECONDS -lt $deadline ] || fail "Alt+I (Igen) did not replace masik.txt"
    sleep 0.05
done
log "Alt+I replaced masik.txt"

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
