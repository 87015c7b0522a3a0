#!/bin/bash
# Installs the build into a fresh prefix, checks the installed files of the desktop program,
# validates its desktop entry and AppStream metainfo, then starts the installed program under
# its own Xvfb from an unrelated working directory with a file named, as its desktop entry
# does: it has to find its information file in the installed data folder and open the file
# without an error. Closing its window must end it with status 0.
# The program is run with the end-to-end tests' harness (E2E_DIR/lib.sh).
# usage: install_desktop.sh CMAKE BUILD_DIR HAVE_GUI APP_ID VERSION [E2E_DIR]
set -u
cmake=$1 build=$2 gui=$3 appid=$4 version=$5 e2e=${6:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$gui" = ON ]; then
    [ -n "$e2e" ] && [ -f "$e2e/lib.sh" ] || { echo "FAIL: no end-to-end harness at '$e2e'"; exit 1; }
    TEST_NAME=install_desktop
    # Brings its own temporary folder and its cleanup, and a fatal fail() for the run below.
    source "$e2e/lib.sh"
    work=$WORK
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# The file checks go on after a failure, so that one run reports them all.
failures=0
problem() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "install checks passed"
    exit 0
}

prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

# --- The installed files -------------------------------------------------------------------
desktop=share/applications/szovegformazo.desktop
metainfo=share/metainfo/$appid.metainfo.xml
icon=share/icons/hicolor/scalable/apps/szovegformazo.svg
data=share/szovegformazo/tajekoztato.dat
programs=(bin/szovegformazo-cli)
files=(share/man/man1/szovegformazo-cli.1.gz)
if [ "$gui" = ON ]; then
    programs+=(bin/szovegformazo)
    files+=("$desktop" "$metainfo" "$icon" "$data" share/man/man1/szovegformazo.1.gz)
fi
for f in "${programs[@]}"; do
    [ -f "$prefix/$f" ] && [ -x "$prefix/$f" ] || problem "$f is not installed as a program"
done
for f in "${files[@]}"; do
    [ -f "$prefix/$f" ] && [ -s "$prefix/$f" ] || problem "$f is not installed"
done
for f in "${files[@]}"; do
    case $f in *.gz) gzip -t "$prefix/$f" 2>/dev/null || problem "$f is not a valid gzip file" ;; esac
done
# Nothing else lands in bin/: the program must not find its data file beside itself there.
extra=$(cd "$prefix/bin" && ls -A | grep -vxF -e szovegformazo -e szovegformazo-cli)
[ -z "$extra" ] || problem "unexpected files in bin/: $extra"

if [ "$gui" != ON ]; then
    echo "desktop program not built: only the command-line files were checked"
    finish
fi

cmp -s "$source_dir/data/tajekoztato.dat" "$prefix/$data" || problem "$data differs from data/tajekoztato.dat"

# --- Desktop entry and metainfo --------------------------------------------------------------
desktop-file-validate "$prefix/$desktop" >"$work/dfv.log" 2>&1 || problem "desktop-file-validate: $(cat "$work/dfv.log")"
appstreamcli validate --no-net "$prefix/$metainfo" >"$work/as.log" 2>&1 || problem "appstreamcli validate: $(cat "$work/as.log")"

entry() { sed -n "s/^$1=//p" "$prefix/$desktop"; }
[ "$(entry Name)" = "Szövegformázó" ] || problem "desktop entry Name is '$(entry Name)'"
[ "$(entry Categories)" = "Utility;TextTools;" ] || problem "desktop entry Categories is '$(entry Categories)'"
[ "$(entry Terminal)" = false ] || problem "desktop entry should not ask for a terminal"
# File managers offer "Open with" for plain text, and hand the program one file.
[ "$(entry MimeType)" = "text/plain;" ] || problem "desktop entry MimeType is '$(entry MimeType)'"
[ "$(entry Exec)" = "szovegformazo %f" ] || problem "desktop entry Exec is '$(entry Exec)'"
exec_prog=$(entry Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$exec_prog" ] || problem "desktop entry Exec '$exec_prog' is not an installed program"
[ "$(entry Icon)" = szovegformazo ] || problem "desktop entry Icon is '$(entry Icon)', the installed icon is szovegformazo"
grep -q '<svg[ >]' "$prefix/$icon" || problem "$icon is not an SVG image"

grep -qF "<id>$appid</id>" "$prefix/$metainfo" || problem "metainfo id is not $appid"
grep -qF '<launchable type="desktop-id">szovegformazo.desktop</launchable>' "$prefix/$metainfo" ||
    problem "metainfo does not launch the installed desktop entry"
# The newest release listed must be the version being installed.
newest=$(grep -o '<release version="[^"]*"' "$prefix/$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || problem "metainfo's newest release is '$newest', the build is $version"

# --- What the program loads at run time, which no link names ---------------------------------
# The Debian package depends on it, and it is there: Qt's Hungarian (the dialogs' and buttons'
# words) and Qt's SVG plugin (the window icon).
depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
for pkg in qt6-translations-l10n libqt6svg6 qt6-qpa-plugins; do
    [[ ", $depends," == *", $pkg"[\ ,]* ]] || problem "the Debian package does not depend on $pkg (Depends: $depends)"
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        problem "$pkg is not installed here (scripts/setup.sh installs it)"
done

# --- Start the installed program away from the build and the data file ------------------------
# From here on a failure ends the test, with what was on the screen and the program's output.
[ "$failures" -eq 0 ] || echo "$failures failure(s) so far; the program is started all the same"
start_xvfb
mkdir "$work/elsewhere"
# As a file manager starts it from the desktop entry: one file named.
printf 'a $b$\r\n' >"$work/elsewhere/megnyitott.txt"
( cd "$work/elsewhere" && exec "$prefix/bin/szovegformazo" "$work/elsewhere/megnyitott.txt" ) \
    </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
# The title names the file once it is shown.
wait_window "megnyitott.txt – Szövegformázó alkalmazás"
app_running || fail "the program ended right after showing its window"
main=$WIN
# The scalable icon, offered from small to large (a window manager's stand-in is one size).
icons=$(xprop -id "$WIN" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
[[ $icons == *"Icon (16 x 16)"*"Icon (128 x 128)"* ]] || fail "the installed program shows no icon of its own: $icons"
# What it shows is the file formatted: saved with Ctrl+S, it is what the installed command-line
# formatter gives.
keys "$main" ctrl+s
choose "Save file as" "$work/elsewhere/mentett"
deadline=$((SECONDS + WAIT))
until [ -s "$work/elsewhere/mentett.txt" ]; do
    [ $SECONDS -lt $deadline ] || fail "the shown file was not saved"
    sleep 0.05
done
"$prefix/bin/szovegformazo-cli" "$work/elsewhere/megnyitott.txt" | cmp -s - "$work/elsewhere/mentett.txt" ||
    fail "the file named at start is not shown formatted"
WIN=$main
log "main window $WIN shown; asking it to close"
close_window "$WIN"
wait_exit
[ "$APP_STATUS" -eq 0 ] || fail "the program ended with status $APP_STATUS after its window was closed"
finish
