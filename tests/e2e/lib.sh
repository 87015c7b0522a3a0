# Shared harness for the end-to-end tests: a private Xvfb with a window manager, the program
# under test, polling waits with deadlines, and a dump of what was on screen when something goes
# wrong. Sourced by the test scripts here and by the install test; needs Xvfb, xdotool, xclip,
# xwininfo, xprop, python3 and (unless SZF_E2E_WM=none) openbox.
#   SZF_E2E_WM      openbox (the default: users have a window manager) or none
#   SZF_E2E_SCREEN  the screen's size, 1280x1024 unless told

set -u

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WAIT=${SZF_E2E_WAIT:-20}      # seconds any single wait may take
WM=${SZF_E2E_WM:-openbox}
SCREEN=${SZF_E2E_SCREEN:-1280x1024}
XVFB_PID=
XVFB_DISPLAY=
WM_PID=
APP_PID=
APP_STATUS=
WORK=$(mktemp -d "${TMPDIR:-/tmp}/szf-e2e.XXXXXX")
APP_LOG=$WORK/app.log

log() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# Prints the windows and their geometry, the program's output, and keeps a screenshot.
dump_screen() {
    # Before our Xvfb runs, DISPLAY may still be the caller's own screen: nothing to show then.
    [ -n "$XVFB_DISPLAY" ] || return 0
    echo "--- windows on $DISPLAY:"
    xwininfo -root -tree 2>/dev/null | grep -v '(has no name)' | sed -n '1,60p'
    echo "--- mapped windows with a name:"
    local w
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        printf '  %s "%s" %s\n' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)" \
            "$(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ')"
    done
    local shot=${SZF_E2E_SHOTS:-$PWD}/${TEST_NAME:-e2e}-failure.png
    if command -v import >/dev/null && import -window root "$shot" 2>/dev/null; then
        echo "--- screenshot: $shot"
    fi
}

fail() {
    echo "FAIL: $*"
    dump_screen
    if [ -s "$APP_LOG" ]; then echo "--- program output:"; sed -n '1,80p' "$APP_LOG"; fi
    exit 1
}

cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null
        sleep 0.2
        kill -9 "$APP_PID" 2>/dev/null
    fi
    local job
    for job in $(jobs -p); do [ "$job" = "$XVFB_PID" ] || kill "$job" 2>/dev/null; done
    [ -z "$WM_PID" ] || wait "$WM_PID" 2>/dev/null
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

# Every tool the harness runs, with the Debian package that brings it.
tools="Xvfb:xvfb xdotool:xdotool xclip:xclip xwininfo:x11-utils xprop:x11-utils python3:python3"
case $WM in
openbox) tools+=" openbox:openbox" ;;
none) ;;
*) echo "FAIL: unknown window manager SZF_E2E_WM=$WM (openbox or none)"; exit 1 ;;
esac
for tool in $tools; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "FAIL: ${tool%%:*} is missing (Debian package ${tool#*:})"; exit 1; }
done

# Starts a private Xvfb; it picks a free display itself and reports the number once it listens.
# Then the window manager, unless there is to be none.
start_xvfb() {
    local numfile=$WORK/display
    : >"$numfile"
    Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp -noreset 3>"$numfile" \
        >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local deadline=$((SECONDS + WAIT))
    until grep -q '^[0-9][0-9]*$' "$numfile" 2>/dev/null; do
        kill -0 "$XVFB_PID" 2>/dev/null || { cat "$WORK/xvfb.log"; fail "Xvfb did not start"; }
        [ $SECONDS -lt $deadline ] || fail "Xvfb reported no display within ${WAIT}s"
        sleep 0.05
    done
    XVFB_DISPLAY=:$(cat "$numfile")
    export DISPLAY=$XVFB_DISPLAY
    # The program must talk to this X server, whatever the caller's Qt settings say.
    export QT_QPA_PLATFORM=xcb
    export XDG_RUNTIME_DIR=$WORK/xdg; mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    # The program remembers its state there: a fresh folder per run, never the user's.
    export XDG_CONFIG_HOME=$WORK/config; mkdir -p "$XDG_CONFIG_HOME"
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_STYLE_OVERRIDE
    log "Xvfb on $DISPLAY, screen $SCREEN"
    [ "$WM" = none ] || start_wm
}

# The window manager runs with its stock settings and no session; it is ready once it has
# named its check window on the root window.
start_wm() {
    openbox --sm-disable >"$WORK/wm.log" 2>&1 &
    WM_PID=$!
    local deadline=$((SECONDS + WAIT))
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        kill -0 "$WM_PID" 2>/dev/null || { cat "$WORK/wm.log"; fail "$WM did not start"; }
        [ $SECONDS -lt $deadline ] || fail "$WM was not ready within ${WAIT}s"
        sleep 0.05
    done
    log "$WM manages the screen"
}

# start_app PROGRAM CWD [ENV...]: runs the program in CWD with no stdin, its environment changed
# by the arguments ENV as env(1) takes them; APP_PID is the program itself.
start_app() {
    local prog=$1 cwd=$2
    shift 2
    ( cd "$cwd" && exec env "$@" "$prog" ) </dev/null >"$APP_LOG" 2>&1 &
    APP_PID=$!
    log "started $prog in $cwd (pid $APP_PID)"
}

app_running() {
    [ -n "$APP_PID" ] || return 1
    local state
    state=$(awk '{print $3}' "/proc/$APP_PID/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# wait_exit: waits for the program to end and sets APP_STATUS to its exit status.
wait_exit() {
    local deadline=$((SECONDS + WAIT))
    while app_running; do
        [ $SECONDS -lt $deadline ] || fail "the program did not end within ${WAIT}s"
        sleep 0.05
    done
    wait "$APP_PID"
    APP_STATUS=$?
    APP_PID=
    log "program ended with status $APP_STATUS"
}

# find_window TITLE: the ids of mapped windows with exactly this title (may be empty). The title
# is the one a window manager shows (_NET_WM_NAME): in a C locale Qt writes the old WM_NAME as
# UTF-8 bytes under the Latin-1 type, which a search by name would not match.
find_window() {
    local w
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && echo "$w"
    done
}

# wait_window TITLE: waits until a window with exactly this title is mapped; sets WIN to its id.
wait_window() {
    local title=$1 deadline=$((SECONDS + WAIT)) ids
    while :; do
        ids=$(find_window "$title")
        if [ -n "$ids" ]; then
            set -- $ids
            [ $# -eq 1 ] || fail "$# windows titled \"$title\": $ids"
            WIN=$1
            return 0
        fi
        if ! app_running; then
            wait "$APP_PID"
            fail "the program ended with status $? before \"$title\" appeared"
        fi
        [ $SECONDS -lt $deadline ] || fail "no window titled \"$title\" within ${WAIT}s"
        sleep 0.05
    done
}

# wait_no_window TITLE: waits until no window with exactly this title is mapped.
wait_no_window() {
    local title=$1 deadline=$((SECONDS + WAIT))
    while [ -n "$(find_window "$title")" ]; do
        [ $SECONDS -lt $deadline ] || fail "window \"$title\" still shown after ${WAIT}s"
        sleep 0.05
    done
}

# assert_no_window TITLE WHY
assert_no_window() {
    local ids
    ids=$(find_window "$1")
    [ -z "$ids" ] || fail "window \"$1\" is shown ($ids): $2"
}

# geometry WINDOW: sets WX WY WW WH (position on the root window and size of the client area).
geometry() {
    local out
    out=$(xwininfo -id "$1" 2>/dev/null) || fail "window $1 is gone"
    WX=$(awk '/Absolute upper-left X/{print $4}' <<<"$out")
    WY=$(awk '/Absolute upper-left Y/{print $4}' <<<"$out")
    WW=$(awk '/^ *Width:/{print $2}' <<<"$out")
    WH=$(awk '/^ *Height:/{print $2}' <<<"$out")
}

# outer_geometry WINDOW: sets OX OY OW OH, the window with the frame the window manager put
# around it (the same as geometry without one).
outer_geometry() {
    geometry "$1"
    local extents left=0 right=0 top=0 bottom=0
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
    [ -n "$extents" ] && IFS=, read -r left right top bottom <<<"$extents"
    OX=$((WX - left)) OY=$((WY - top)) OW=$((WW + left + right)) OH=$((WH + top + bottom))
}

# pointer_to X Y: moves the pointer to X,Y on the screen. --sync waits for the pointer to move,
# which it never does when it is there already (a dialog centred where the last one was).
pointer_to() {
    local here
    here=$(xdotool getmouselocation 2>/dev/null | awk '{sub("x:", "", $1); sub("y:", "", $2); print $1 "," $2}')
    [ "$here" = "$1,$2" ] || xdotool mousemove --sync "$1" "$2"
}

# click WINDOW X Y: a left click at client position X,Y of the window.
click() {
    geometry "$1"
    pointer_to $((WX + $2)) $((WY + $3))
    xdotool click 1
}

# focus WINDOW: gives the window the keyboard: asks the window manager to activate it, or
# without one sets the focus itself.
focus() {
    geometry "$1"
    pointer_to $((WX + WW / 2)) $((WY + WH / 2))
    # --sync waits for a change, so a window that has the focus already is left as it is.
    if [ "$WM" = none ]; then
        # Qt may hand the focus on within its own windows at once; a short wait for it to settle
        # is enough, as --sync could wait for a focus that never comes back.
        local until=$((SECONDS + 2))
        xdotool windowfocus "$1"
        while [ "$(xdotool getwindowfocus 2>/dev/null)" != "$1" ] && [ $SECONDS -lt $until ]; do sleep 0.05; done
    else
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] ||
            xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowactivate "$1"
    fi
}

# keys WINDOW KEY...: focuses the window, then types the keys.
keys() {
    local w=$1; shift
    focus "$w"
    xdotool key --delay 50 "$@"
}

# close_window WINDOW: what a title-bar close button asks for, a WM_DELETE_WINDOW message.
close_window() { python3 "$E2E_DIR/x11_close.py" "$1" || fail "could not ask window $1 to close"; }

# Puts a sentinel on the clipboard, served by an xclip of our own that ends as soon as another
# program owns the clipboard.
SENTINEL=szf-e2e-sentinel
put_sentinel() {
    local deadline=$((SECONDS + WAIT))
    printf '%s' "$SENTINEL" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    until [ "$(timeout 5 xclip -selection clipboard -o 2>/dev/null)" = "$SENTINEL" ]; do
        [ $SECONDS -lt $deadline ] || fail "could not put a sentinel on the clipboard"
        sleep 0.05
    done
}

# dialog_text WINDOW: sets TEXT to the message of a Qt message box, line ends made LF. The
# message label is selectable by mouse, so a click on it gives it the focus, and Ctrl+A Ctrl+C
# put its text on the clipboard. A few points in the upper part of the box, right of the icon,
# are tried, as the label's place depends on the fonts; the buttons lie below all of them.
# A sentinel on the clipboard first keeps an earlier copy from being taken for this one.
dialog_text() {
    local w=$1 deadline=$((SECONDS + WAIT)) text point x y
    while :; do
        geometry "$w"
        for point in "$((WW * 2 / 3)) 20" "$((WW / 2)) $((WH / 4))" "$((WW * 3 / 4)) 12" \
                     "$((WW / 2)) 30"; do
            read -r x y <<<"$point"
            put_sentinel
            click "$w" "$x" "$y"
            xdotool key --delay 30 ctrl+a ctrl+c
            text=$(timeout 5 xclip -selection clipboard -o 2>/dev/null; printf x)
            text=${text%x}
            if [ -n "$text" ] && [ "$text" != "$SENTINEL" ]; then
                text=${text//$'\r\n'/$'\n'}
                TEXT=${text//$'\r'/$'\n'}
                return 0
            fi
        done
        [ $SECONDS -lt $deadline ] || fail "could not copy the text of window $w within ${WAIT}s"
        sleep 0.2
    done
}

# The mapped override-redirect windows (menus, tool tips): what no window manager would frame.
popups() {
    local w
    for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/{print $1}'); do
        xwininfo -id "$w" -stats 2>/dev/null |
            awk -v w="$w" '/Map State:/{m=$3} /Override Redirect State:/{o=$4} /^ *Height:/{h=$2}
                           END{if (m=="IsViewable" && o=="yes" && h>8) print w}'
    done
}

# assert_no_popup WHY: no menu or list is left open (it would take the next keys and clicks).
assert_no_popup() {
    local shown
    shown=$(popups)
    [ -z "$shown" ] || fail "a popup is left open ($shown): $1"
}

# access_letter CAPTION: the letter a caption underlines, the one after its "&", in lower case.
access_letter() {
    local rest=${1#*&}
    [ "$rest" != "$1" ] && [ -n "$rest" ] || fail "no access letter in \"$1\""
    printf '%s' "${rest:0:1}" | tr '[:upper:]' '[:lower:]'
}

# menu_pick WINDOW MENU ITEM: picks ITEM of the menu bar's menu MENU as a person does with the
# keyboard: Alt and the menu's underlined letter open the menu, the item's letter picks the item.
# Both are given as the program captions them, "&" before the underlined letter ("&Fájl"
# "M&entés"), so no item is found by its place and a new item breaks nothing.
menu_pick() {
    local w=$1 menu=$2 item=$3 deadline=$((SECONDS + WAIT)) shown
    assert_no_popup "before opening $menu of window $w"
    focus "$w"
    xdotool key "alt+$(access_letter "$menu")"
    until shown=$(popups); [ -n "$shown" ]; do
        [ $SECONDS -lt $deadline ] || fail "Alt+$(access_letter "$menu") opened no menu ($menu)"
        sleep 0.05
    done
    set -- $shown
    [ $# -eq 1 ] || fail "more than one menu shown: $shown"
    xdotool key "$(access_letter "$item")"
    log "${menu//&/} > ${item//&/}"
}

# wait_file FILE [LIKE]: waits, while the program runs, until FILE is there and not empty (with
# LIKE: until it has LIKE's size, as a file written in pieces only then is whole).
wait_file() {
    local file=$1 like=${2:-} deadline=$((SECONDS + WAIT))
    until [ -s "$file" ] && { [ -z "$like" ] || [ "$(stat -c %s "$file")" -eq "$(stat -c %s "$like")" ]; }; do
        [ -z "$APP_PID" ] || app_running || fail "the program ended before $file was written"
        [ $SECONDS -lt $deadline ] || fail "$file was not written in full within ${WAIT}s (its folder: $(ls -A "$(dirname "$file")"))"
        sleep 0.05
    done
}

# write_marked FILE: two lines of Windows-1250 text, one with a letter-spaced span ("ritkított"),
# one with an underlined one ("aláhúzott"), both ended by CR LF.
write_marked() {
    printf '%b' 'Els\xf5 sor #ritk\xedtott# sz\xf6veg\r\n' 'Ez $al\xe1h\xfazott$ \xe9s ez nem\r\n' >"$1"
}

# open_file WINDOW PATH: File > Open in the window, PATH typed into the dialog.
open_file() {
    menu_pick "$1" '&Fájl' '&Megnyitás'
    choose "Open existing file" "$2"
}

# choose TITLE PATH: types PATH into the file dialog titled TITLE, where the name field has the
# keyboard, and confirms it with Enter. Whatever name the field held is replaced by the typing.
# Once the dialog is gone, no list of it (the name field's completions) may stay open.
choose() {
    local title=$1 path=$2 dialog
    wait_window "$title"; dialog=$WIN
    focus "$dialog"
    xdotool type --delay 20 "$path"
    xdotool key Return
    wait_no_window "$title"
    settle_popups "\"$title\" was closed"
    log "\"$title\": $path"
}

# settle_popups WHY: waits until no popup has been seen for a second. The name field's
# list may open once more when a folder it waited for loads after the dialog has gone; the
# program closes it at once, and a person clicks on after it has flashed, not into it. One
# that stays open fails.
settle_popups() {
    local quiet_from now shown
    quiet_from=$(date +%s%N)
    while :; do
        now=$(date +%s%N)
        shown=$(popups)
        if [ -n "$shown" ]; then
            log "a popup flashed ($shown): waiting for it to close"
            local deadline=$((SECONDS + WAIT))
            while [ -n "$(popups)" ]; do
                [ $SECONDS -lt $deadline ] || fail "a popup is left open ($shown): $1"
                sleep 0.05
            done
            quiet_from=$(date +%s%N)
        elif [ $((now - quiet_from)) -ge 1000000000 ]; then
            return 0
        fi
        sleep 0.05
    done
}

# without_status_bar: the program starts with its status bar hidden (after start_xvfb, which
# gives it a settings folder of its own), so that the client area below the menu bar is the
# designed one, as scripts that click at designed places reckon.
without_status_bar() {
    mkdir -p "$XDG_CONFIG_HOME/szovegformazo"
    printf '[window]\nstatusBar=false\n' >"$XDG_CONFIG_HOME/szovegformazo/szovegformazo.conf"
}

# start_atspi: after start_xvfb, the accessibility bus of this session, and in ATSPI_PY the
# system's Python with the Debian bindings (whatever python3 is first on the path).
start_atspi() {
    local py launcher=/usr/libexec/at-spi-bus-launcher
    ATSPI_PY=
    for py in python3 /usr/bin/python3; do
        "$py" -c 'import pyatspi' 2>/dev/null && { ATSPI_PY=$py; break; }
    done
    [ -n "$ATSPI_PY" ] || fail "no python3 can import pyatspi (Debian package python3-pyatspi)"
    [ -x "$launcher" ] || fail "no $launcher (Debian package at-spi2-core)"
    "$launcher" --launch-immediately >"$WORK/atspi.log" 2>&1 &
}
