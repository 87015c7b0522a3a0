#!/usr/bin/env bash
# File > Exportálás… in the real program: a marked-up Windows-1250 file is opened (formatted) and
# exported as a web page under a name without an ending, then, after picking the OpenDocument
# filter with the keyboard, as an OpenDocument text. The page must hold the spans in UTF-8, the ODT's
# content.xml the underline and the letter spacing; nothing else is left in the folder.
#   export.sh PROGRAM
source "$(dirname "$0")/lib.sh"
PROG=$1
TEST_NAME=export
MAIN="Szövegformázó alkalmazás"
[ -x "$PROG" ] || fail "no program at $PROG"

mkdir -p "$WORK/cwd" "$WORK/in" "$WORK/out"
input=$WORK/in/minta.txt
write_marked "$input"

start_xvfb
start_app "$PROG" "$WORK/cwd"
wait_window "$MAIN"; main=$WIN

open_file "$main" "$input"
menu_pick "$main" '&Fájl' 'E&xportálás…'
choose "Exportálás" "$WORK/out/kimenet"

page=$WORK/out/kimenet.html
wait_file "$page"
for want in '<title>minta.txt</title>' '<span class="r">ritkított</span>' '<span class="a">aláhúzott</span> és ez nem'; do
    grep -qF -- "$want" "$page" || { cat "$page"; fail "the page lacks $want"; }
done
log "$page: $(wc -c <"$page") bytes, the spans in it"

# The OpenDocument filter, as a person picks it: Tab from the name field to the file type list,
# the first letter of the filter's name (the list goes to it, wherever it stands), and back to
# the name field, whose text Tab selects so that typing replaces it.
menu_pick "$main" '&Fájl' 'E&xportálás…'
wait_window "Exportálás"; dialog=$WIN
focus "$dialog"
sleep 0.5
xdotool key Tab sleep 0.2 key o sleep 0.3   # "OpenDocument szöveg (*.odt)"
xdotool key shift+Tab sleep 0.2
xdotool type --delay 20 "$WORK/out/kimenet"
xdotool key Return
wait_no_window "Exportálás"

odt=$WORK/out/kimenet.odt
wait_file "$odt"
content=$(python3 -c 'import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).read("content.xml").decode())' "$odt") ||
    fail "$odt is no zip with a content.xml"
for want in 'style:text-underline-style="solid"' 'fo:letter-spacing=' 'ritkított' 'aláhúzott'; do
    grep -qF -- "$want" <<<"$content" || { echo "$content"; fail "the ODT lacks $want"; }
done
[ "$(ls -A "$WORK/out" | tr '\n' ' ')" = "kimenet.html kimenet.odt " ] || fail "the folder holds: $(ls -A "$WORK/out")"
log "$odt: the underline and the spacing in its content.xml"

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
