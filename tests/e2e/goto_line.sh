#!/usr/bin/env bash
# Going to a line and paging with Space, typed as a person does: Ctrl+G opens the dialog, a
# number past the last line keeps it open, a good one closes it with the caret at the start of
# that line's text row (Shift+End then selects that row, which is the primary selection); Space
# pages down and Shift+Space back up. Both views.
#   goto_line.sh PROGRAM
source "$(dirname "$0")/lib.sh"
PROG=$(realpath "$1")
TEST_NAME=goto_line
MAIN="Szövegformázó alkalmazás" DIALOG="Ugrás sorra"
[ -x "$PROG" ] || fail "no program at $PROG"

mkdir -p "$WORK/cwd"
for i in $(seq 1 300); do printf 'sor %d\r\n' "$i"; done >"$WORK/cwd/lines.txt"

# primary_is TEXT: until the primary selection is TEXT.
primary_is() {
    local deadline=$((SECONDS + WAIT))
    until [ "$(xclip -o -selection primary 2>/dev/null)" = "$1" ]; do
        [ $SECONDS -lt $deadline ] || fail "the primary selection is \"$(xclip -o -selection primary 2>&1)\", expected \"$1\""
        sleep 0.1
    done
}

# The first line the primary selection holds part of ("sor N" gives N).
primary_line() { xclip -o -selection primary 2>/dev/null | grep -o 'sor [0-9]*' | head -n 1 | cut -d' ' -f2; }

start_xvfb
( cd "$WORK/cwd" && exec "$PROG" lines.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "lines.txt – $MAIN"; main=$WIN

for view in formatted plain; do
    keys "$main" ctrl+g
    wait_window "$DIALOG"; dialog=$WIN
    keys "$dialog" 3 0 1 Return
    sleep 0.5
    [ -n "$(find_window "$DIALOG")" ] || fail "$view: the dialog closed on line 301 of 300"
    keys "$dialog" ctrl+a 1 5 0 Return
    wait_no_window "$DIALOG"
    keys "$main" shift+End
    primary_is "sor 150"
    log "$view: Ctrl+G refused 301 and went to line 150"

    # The caret may come to an underline row, which is empty: two rows down reach a text row.
    keys "$main" Home space shift+Down shift+Down
    deadline=$((SECONDS + WAIT))
    until n=$(primary_line); [ -n "$n" ] && [ "$n" -gt 160 ]; do
        [ $SECONDS -lt $deadline ] || fail "$view: after Space the caret is on line \"$n\", expected a page past 150"
        sleep 0.1
    done
    keys "$main" Up Up shift+space Home shift+End
    primary_is "sor 150"
    log "$view: Space paged down to line $n, Shift+Space back to 150"
    # The view is the one meant: an underline row follows each text row only when formatted
    # (the shell drops the line ends at the end of what it reads).
    keys "$main" Home shift+Down shift+Down
    if [ "$view" = formatted ]; then primary_is 'sor 150'; else primary_is $'sor 150\nsor 151'; fi

    # To the other view with the button, by Tab and Space as a person does.
    [ "$view" = plain ] && break
    keys "$main" Home ctrl+Home Tab Tab space
    sleep 1
    keys "$main" shift+Tab shift+Tab
done

keys "$main" ctrl+q
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "Ctrl+Q: exit status $APP_STATUS"
echo PASS
