#!/usr/bin/env bash
# Mentés PDF-ként… and Exportálás… over a symbolic link that is pointed at another file while
# the replace question is up: Igen writes nothing, the question comes again naming the file the
# link leads to now; there Igen writes that file (the PDF), Nem goes back to the dialog (the
# export). The file first named keeps its bytes, and the link stays a link.
#   link_moves.sh PROGRAM
source "$(dirname "$0")/lib.sh"
PROG=$1
TEST_NAME=link_moves
MAIN="Szövegformázó alkalmazás"
CAPTION=szovegformazo
[ -x "$PROG" ] || fail "no program at $PROG"

mkdir -p "$WORK/cwd" "$WORK/in" "$WORK/out"
input=$WORK/in/minta.txt
write_marked "$input"

start_xvfb
start_app "$PROG" "$WORK/cwd"
wait_window "$MAIN"; main=$WIN
open_file "$main" "$input"

# question_names BOX TEXT: the message box's text is TEXT.
question_names() {
    dialog_text "$1"
    [ "$TEXT" = "$2" ] || fail "the question says \"$TEXT\", expected \"$2\""
    log "asked: $TEXT"
}

# next_box OLD: waits until the box OLD is gone and another box titled as the program is up; WIN.
next_box() {
    local deadline=$((SECONDS + WAIT)) ids
    while :; do
        ids=$(find_window "$CAPTION")
        if [ -n "$ids" ] && ! grep -qx "$1" <<<"$ids"; then
            set -- $ids
            WIN=$1
            return 0
        fi
        [ $SECONDS -lt $deadline ] || fail "no new question after the first was answered"
        sleep 0.05
    done
}

# moved ENDING MENU-ITEM DIALOG SECOND-KEY: a.ENDING, b.ENDING, lnk.ENDING -> a.ENDING; the item
# picked, "lnk" typed; the link moved to b.ENDING under the first question, answered Igen; the
# second question answered with SECOND-KEY.
moved() {
    local ending=$1 item=$2 dialog=$3 second=$4 link
    link=$WORK/out/lnk$ending
    printf 'a' >"$WORK/out/a$ending"
    printf 'b' >"$WORK/out/b$ending"
    ln -s "a$ending" "$link"
    menu_pick "$main" '&Fájl' "$item"
    choose "$dialog" "$WORK/out/lnk"
    wait_window "$CAPTION"; local first=$WIN
    question_names "$first" "A(z) „$link” a(z) „$WORK/out/a$ending” fájlra mutat, amely már létezik. Lecseréli?"
    ln -sfn "b$ending" "$link"
    keys "$first" alt+i
    next_box "$first"
    question_names "$WIN" "A(z) „$link” a(z) „$WORK/out/b$ending” fájlra mutat, amely már létezik. Lecseréli?"
    keys "$WIN" "$second"
    wait_no_window "$CAPTION"
    if [ "$second" != alt+i ]; then
        wait_window "$dialog"   # Nem went back to the dialog; the user gives up there
        keys "$WIN" Escape
        wait_no_window "$dialog"
    fi
    assert_no_popup "the question was answered"
    [ "$(cat "$WORK/out/a$ending")" = a ] || fail "a$ending was written through the link's old target"
    [ -L "$link" ] || fail "lnk$ending is no longer a link"
}

moved .pdf 'Mentés &PDF-ként…' "Mentés PDF-ként" alt+i
wait_file "$WORK/out/b.pdf"
deadline=$((SECONDS + WAIT))
until [ "$(head -c 5 "$WORK/out/b.pdf")" = "%PDF-" ]; do
    [ $SECONDS -lt $deadline ] || fail "b.pdf holds no PDF after the second Igen"
    sleep 0.05
done
log "the PDF went to b.pdf, a.pdf kept its byte"

moved .html 'E&xportálás…' "Exportálás" alt+n
[ "$(cat "$WORK/out/b.html")" = b ] || fail "b.html was written although the second question was answered Nem"
log "Nem kept b.html and went back to the dialog"

[ "$(ls -A "$WORK/out" | tr '\n' ' ')" = "a.html a.pdf b.html b.pdf lnk.html lnk.pdf " ] ||
    fail "the folder holds: $(ls -A "$WORK/out")"
close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
