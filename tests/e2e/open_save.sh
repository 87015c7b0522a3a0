#!/usr/bin/env bash
# Real use through Qt's own file dialogs: File > Open of a small marked-up Windows-1250 file
# (shown formatted, as the check box is on at start), File > Save under a new name without an
# extension, then the button for the plain view and File > Save again. Each saved file must
# hold exactly the bytes the command-line formatter gives for the same view.
#   open_save.sh PROGRAM CLI
source "$(dirname "$0")/lib.sh"
PROG=$1 CLI=$2
TEST_NAME=open_save
MAIN="Szövegformázó alkalmazás"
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
"$CLI" "$input" >"$WORK/expected-formatted" || fail "the command-line formatter failed"
"$CLI" --plain "$input" >"$WORK/expected-plain" || fail "the command-line formatter failed (plain)"
cmp -s "$WORK/expected-formatted" "$WORK/expected-plain" && fail "the fixture looks the same in both views"

start_xvfb
start_app "$PROG" "$WORK/cwd"
wait_window "$MAIN"; main=$WIN

# choose TITLE PATH MATCHES: fills the file-name field of the file dialog titled TITLE and
# confirms it. When PATH names an existing file (MATCHES=yes) the field's completer opens a list
# of matches; Escape closes only that list, and only once it is there, as Escape without it
# would cancel the dialog. (A list that opens unexpectedly is closed by menu_pick later.)
choose() {
    local title=$1 path=$2 matches=$3 dialog deadline
    wait_window "$title"; dialog=$WIN
    keys "$dialog" ctrl+a
    xdotool type --delay 20 "$path"
    deadline=$SECONDS
    [ "$matches" = yes ] && deadline=$((SECONDS + WAIT))
    while [ -z "$(popups)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    if [ -n "$(popups)" ]; then
        xdotool key Escape
        deadline=$((SECONDS + WAIT))
        while [ -n "$(popups)" ]; do
            [ $SECONDS -lt $deadline ] || fail "the completer's list did not close"
            sleep 0.05
        done
        [ -n "$(find_window "$title")" ] || fail "Escape closed the dialog \"$title\", not the list"
    fi
    xdotool key Return
    wait_no_window "$title"
    log "\"$title\": $path"
}

# saved_as NAME EXPECTED: waits for the file NAME and compares it with EXPECTED byte for byte.
saved_as() {
    local name=$1 expected=$2 deadline=$((SECONDS + WAIT))
    until [ -f "$name" ]; do
        app_running || fail "the program ended before $name was written"
        [ $SECONDS -lt $deadline ] || fail "$name was not written within ${WAIT}s (out: $(ls -A "$WORK/out"))"
        sleep 0.05
    done
    if ! cmp "$name" "$expected"; then
        echo "--- saved:"; od -c "$name" | sed -n '1,30p'
        echo "--- expected:"; od -c "$expected" | sed -n '1,30p'
        fail "$name differs from the command-line formatter's output"
    fi
    log "$name: $(wc -c <"$name") bytes as expected"
}

menu_pick "$main" 0 0 5                       # File > Open
choose "Open existing file" "$input" yes
menu_pick "$main" 0 1 5                       # File > Save
choose "Save file as" "$WORK/out/formazott" no
saved_as "$WORK/out/formazott.txt" "$WORK/expected-formatted"

# The button lies below the menu bar, which takes what the window has above its designed height.
geometry "$main"
click "$main" $((200 + 256 / 2)) $((WH - 502 + 456 + 25 / 2))
menu_pick "$main" 0 1 5                       # File > Save
choose "Save file as" "$WORK/out/sima" no
saved_as "$WORK/out/sima.txt" "$WORK/expected-plain"

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
