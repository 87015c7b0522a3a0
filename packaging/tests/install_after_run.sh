#!/bin/bash
# What a newcomer does: builds with scripts/run.sh (only the programs' targets, in a fresh
# build folder), then installs that build under a prefix. Every installed file must be there,
# the manual pages included.
# usage: install_after_run.sh CMAKE SOURCE_DIR
set -u
cmake=$1 source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! SZF_NO_SETUP=1 SZF_JOBS=4 SZF_BUILD_DIR="$work/build" bash "$source_dir/scripts/run.sh" --build-only >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "FAIL: scripts/run.sh --build-only"
    exit 1
fi
if ! "$cmake" --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install right after scripts/run.sh"
    exit 1
fi
status=0
for f in bin/szovegformazo bin/szovegformazo-cli share/man/man1/szovegformazo.1.gz \
         share/man/man1/szovegformazo-cli.1.gz share/szovegformazo/tajekoztato.dat \
         share/applications/szovegformazo.desktop libexec/szovegformazo/szovegformazo-export; do
    [ -s "$work/prefix/$f" ] || { echo "FAIL: $f is not installed"; status=1; }
done
[ "$status" -eq 0 ] && echo "installed after scripts/run.sh"
exit "$status"
