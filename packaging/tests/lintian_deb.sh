#!/bin/bash
# Makes the Debian package of the build into a folder of its own and holds it to lintian: no
# error, no warning. The informational tags are shown, not counted. The package's version has to
# be the newest entry of its changelog. Without lintian the test is skipped (status 77).
# usage: lintian_deb.sh CPACK BUILD_DIR
set -u
cpack=$1 build=$2

if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is not installed (Debian package lintian; scripts/setup.sh --test installs it)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
deb=$(ls "$work"/*.deb 2>/dev/null)
[ "$(printf '%s\n' "$deb" | wc -l)" -eq 1 ] && [ -f "$deb" ] || { echo "FAIL: cpack made no single .deb: '$deb'"; exit 1; }

failures=0
version=$(dpkg-deb -f "$deb" Version)
logged=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/szovegformazo/changelog.Debian.gz | gzip -dc |
         sed -n '1s/^szovegformazo (\([^)]*\)).*/\1/p')
[ "$version" = "$logged" ] || { echo "FAIL: the package is version '$version', its changelog's newest entry '$logged'"; failures=$((failures + 1)); }

# lintian's own verdict decides; --fail-on keeps warnings from passing as well.
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
status=$?
cat "$work/lintian.log"
if [ "$status" -ne 0 ]; then
    echo "FAIL: lintian found errors or warnings in $(basename "$deb") (status $status)"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "lintian: no errors or warnings in $(basename "$deb")"
