#!/usr/bin/env bash
# Szerkesztés > Másolás in the real program, over the X11 clipboard: a marked-up Windows-1250
# file shown formatted, all of it selected and copied. The clipboard must offer the rows as text
# and a page with the spans in UTF-8; the primary selection the text alone. Where LibreOffice is
# installed, its HTML reader (what a paste into Writer goes through) must keep the underline.
#   copy_formatted.sh PROGRAM
source "$(dirname "$0")/lib.sh"
PROG=$1
TEST_NAME=copy_formatted
MAIN="Szövegformázó alkalmazás"
[ -x "$PROG" ] || fail "no program at $PROG"

mkdir -p "$WORK/cwd" "$WORK/in"
input=$WORK/in/minta.txt
write_marked "$input"

start_xvfb
start_app "$PROG" "$WORK/cwd"
wait_window "$MAIN"; main=$WIN
open_file "$main" "$input"

# The rows come in on a thread of their own: selected and copied until the copy holds them.
put_sentinel
deadline=$((SECONDS + WAIT))
until timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx 'text/html'; do
    [ $SECONDS -lt $deadline ] || fail "the clipboard offers $(timeout 5 xclip -selection clipboard -t TARGETS -o 2>&1 | tr '\n' ' ')"
    menu_pick "$main" 'S&zerkesztés' 'Az összes ki&jelölése'
    menu_pick "$main" 'S&zerkesztés' '&Másolás'
    sleep 0.2
done
page=$(timeout 5 xclip -selection clipboard -t text/html -o) || fail "no page on the clipboard"
for want in '<meta charset="utf-8">' '<span class="r">ritkított</span>' 'Ez <span class="a">aláhúzott</span> és ez nem'; do
    grep -qF -- "$want" <<<"$page" || { echo "$page"; fail "the page lacks $want"; }
done
text=$(timeout 5 xclip -selection clipboard -t UTF8_STRING -o) || fail "no text on the clipboard"
for want in ' r i t k í t o t t ' '   ---------'; do
    grep -qF -- "$want" <<<"$text" || { echo "$text"; fail "the text lacks \"$want\""; }
done
grep -qF '<span' <<<"$text" && fail "the text holds markup: $text"
log "the clipboard holds the rows and the page"
primary=$(timeout 5 xclip -selection primary -t TARGETS -o 2>&1) || fail "no primary selection: $primary"
grep -qx 'text/html' <<<"$primary" && fail "the primary selection offers a page: $primary"
log "the primary selection holds text only"

if command -v soffice >/dev/null; then
    printf '%s' "$page" >"$WORK/pasted.html"
    timeout 90 soffice -env:UserInstallation="file://$WORK/office" --headless --infilter="HTML (StarWriter)" \
        --convert-to odt --outdir "$WORK" "$WORK/pasted.html" >/dev/null 2>&1 || fail "LibreOffice did not read the page"
    python3 - "$WORK/pasted.odt" <<'PY' || fail "LibreOffice lost the underline"
import re, sys, zipfile
content = zipfile.ZipFile(sys.argv[1]).read("content.xml").decode()
underlined = {m.group(1) for m in re.finditer(r'<style:style style:name="([^"]+)"[^>]*>(?:(?!</style:style>).)*text-underline-style="solid"', content)}
spans = re.findall(r'<text:span text:style-name="([^"]+)">([^<]*)</text:span>', content)
sys.exit(0 if any(style in underlined and text == "aláhúzott" for style, text in spans) else 1)
PY
    log "LibreOffice reads the page with the underline"
else
    log "SKIP the LibreOffice check: soffice is not installed (Debian package libreoffice-writer-nogui)"
fi

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
