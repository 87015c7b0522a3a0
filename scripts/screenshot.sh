#!/usr/bin/env bash
# Takes the README's picture of the main window showing the sample text formatted, under a
# private Xvfb (no window manager, so the picture is the window's client area and menu bar).
# Needs a build (scripts/run.sh --build-only) and the test tools (scripts/setup.sh --test).
#   screenshot.sh [BUILD_DIR] [OUTPUT]
source "$(dirname "$0")/../tests/e2e/lib.sh"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build}")
OUT=$(realpath -m "${2:-$ROOT/docs/foablak.png}")
command -v import >/dev/null || fail "import is missing (Debian package imagemagick)"
[ -x "$BUILD/szovegformazo" ] || fail "no program in $BUILD"

start_xvfb
# A fixed, ordinary desktop look, whatever the caller's settings are.
export LANG=C.UTF-8 XDG_CONFIG_HOME=$WORK/config
( cd "$ROOT" && exec "$BUILD/szovegformazo" data/minta.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "minta.txt – Szövegformázó alkalmazás"; main=$WIN
sleep 1   # painted
assert_no_window "szovegformazo" "the sample opens without an error"
import -window "$main" "$OUT" || fail "could not take the picture"
log "wrote $OUT"
close_window "$main"
wait_exit
