#!/bin/bash
# Installs the build into a fresh prefix, checks the installed files of the desktop program,
# validates its desktop entry and AppStream metainfo, then starts the installed program under
# its own Xvfb from an unrelated, empty working directory: it has to find its information file
# in the installed data folder. Closing its window must end it with status 0.
# usage: install_desktop.sh CMAKE BUILD_DIR HAVE_GUI APP_ID VERSION [WM_CLOSE]
set -u
cmake=$1 build=$2 gui=$3 appid=$4 version=$5 wm_close=${6:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
xvfb_pid='' app_pid=''
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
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
    [ -f "$prefix/$f" ] && [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
for f in "${files[@]}"; do
    [ -f "$prefix/$f" ] && [ -s "$prefix/$f" ] || fail "$f is not installed"
done
for f in "${files[@]}"; do
    case $f in *.gz) gzip -t "$prefix/$f" 2>/dev/null || fail "$f is not a valid gzip file" ;; esac
done
# Nothing else lands in bin/: the program must not find its data file beside itself there.
extra=$(cd "$prefix/bin" && ls -A | grep -vxF -e szovegformazo -e szovegformazo-cli)
[ -z "$extra" ] || fail "unexpected files in bin/: $extra"

if [ "$gui" != ON ]; then
    echo "desktop program not built: only the command-line files were checked"
    finish
fi

cmp -s "$source_dir/data/tajekoztato.dat" "$prefix/$data" || fail "$data differs from data/tajekoztato.dat"

# --- Desktop entry and metainfo --------------------------------------------------------------
desktop-file-validate "$prefix/$desktop" >"$work/dfv.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/dfv.log")"
appstreamcli validate --no-net "$prefix/$metainfo" >"$work/as.log" 2>&1 || fail "appstreamcli validate: $(cat "$work/as.log")"

entry() { sed -n "s/^$1=//p" "$prefix/$desktop"; }
[ "$(entry Name)" = "Szövegformázó" ] || fail "desktop entry Name is '$(entry Name)'"
[ "$(entry Categories)" = "Utility;TextTools;" ] || fail "desktop entry Categories is '$(entry Categories)'"
[ "$(entry Terminal)" = false ] || fail "desktop entry should not ask for a terminal"
grep -q '^MimeType=' "$prefix/$desktop" && fail "desktop entry claims MIME types, yet the program opens no file argument"
exec_prog=$(entry Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$exec_prog" ] || fail "desktop entry Exec '$exec_prog' is not an installed program"
[ "$(entry Icon)" = szovegformazo ] || fail "desktop entry Icon is '$(entry Icon)', the installed icon is szovegformazo"
grep -q '<svg[ >]' "$prefix/$icon" || fail "$icon is not an SVG image"

grep -qF "<id>$appid</id>" "$prefix/$metainfo" || fail "metainfo id is not $appid"
grep -qF '<launchable type="desktop-id">szovegformazo.desktop</launchable>' "$prefix/$metainfo" ||
    fail "metainfo does not launch the installed desktop entry"
# The newest release listed must be the version being installed.
newest=$(grep -o '<release version="[^"]*"' "$prefix/$metainfo" | head -1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "metainfo's newest release is '$newest', the build is $version"

# --- Start the installed program away from the build and the data file ------------------------
[ -n "$wm_close" ] && [ -x "$wm_close" ] || { fail "no wm_close helper given"; finish; }
: >"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { fail "Xvfb did not start: $(cat "$work/xvfb.log")"; finish; }
export DISPLAY=:$(head -1 "$work/display")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

mkdir "$work/elsewhere"
(cd "$work/elsewhere" && exec "$prefix/bin/szovegformazo") >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Szövegformázó alkalmazás$' 2>/dev/null | head -1)
if [ -z "$window" ]; then
    if kill -0 "$app_pid" 2>/dev/null; then
        shown=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
            printf "'%s' " "$(xdotool getwindowname "$w")"; done)
        fail "the main window did not show within 20 s; windows shown: $shown"
    else
        wait "$app_pid"
        fail "the program ended with status $? before its main window showed: $(cat "$work/app.log")"
        app_pid=''
    fi
    finish
fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended right after showing its window"

"$wm_close" "$window" || fail "could not ask the main window to close"
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    fail "the program still runs 10 s after its main window was closed"
else
    wait "$app_pid"
    status=$?
    app_pid=''
    [ "$status" -eq 0 ] || fail "the program ended with status $status after its window was closed: $(cat "$work/app.log")"
fi
finish
