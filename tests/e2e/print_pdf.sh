#!/usr/bin/env bash
# File > Save as PDF and File > Print in the real program: a small marked-up Windows-1250 file is
# opened (formatted), saved as a PDF under a name without an extension, and the PDF read back
# must hold the formatted rows, the file's name in the header and the page footer. Ctrl+P then
# brings up the print preview, which is closed again; the program ends normally.
#   print_pdf.sh PROGRAM PDFTOTEXT
source "$(dirname "$0")/lib.sh"
PROG=$1 PDFTOTEXT=$2
TEST_NAME=print_pdf
MAIN="Szövegformázó alkalmazás"
[ -x "$PROG" ] || fail "no program at $PROG"
[ -x "$PDFTOTEXT" ] || fail "no pdftotext at '$PDFTOTEXT' (Debian package poppler-utils)"

mkdir -p "$WORK/cwd" "$WORK/in" "$WORK/out"
input=$WORK/in/minta.txt
write_marked "$input"

start_xvfb
start_app "$PROG" "$WORK/cwd"
wait_window "$MAIN"; main=$WIN

open_file "$main" "$input"
menu_pick "$main" '&Fájl' 'Mentés &PDF-ként…'
choose "Mentés PDF-ként" "$WORK/out/kimenet"

pdf=$WORK/out/kimenet.pdf
wait_file "$pdf"
[ "$(ls -A "$WORK/out")" = kimenet.pdf ] || fail "more than the PDF in the folder: $(ls -A "$WORK/out")"
text=$("$PDFTOTEXT" -raw -enc UTF-8 "$pdf" -) || fail "pdftotext cannot read $pdf"
for want in "minta.txt" "r i t k í t o t t" "Ez aláhúzott és ez nem" "1 / 1"; do
    grep -qF -- "$want" <<<"$text" || { echo "$text"; fail "the PDF lacks \"$want\""; }
done
grep -qE '^ *-{9} *$' <<<"$text" || { echo "$text"; fail "the PDF lacks the underline row"; }
log "$pdf: $(wc -c <"$pdf") bytes, the formatted rows in it"

keys "$main" ctrl+p                           # File > Print
# Qt's preview, titled in Qt's Hungarian ("Print Preview: …").
wait_window "Nyomtatási kép: minta.txt"; preview=$WIN
log "the print preview is shown"
close_window "$preview"
wait_no_window "Nyomtatási kép: minta.txt"

close_window "$main"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "exit status $APP_STATUS, expected 0"
log "PASS"
