#!/bin/bash
# Installs the build into a fresh prefix and runs the installed szovegformazo-cli, from a folder
# outside the build, on small samples whose output bytes are known.
# usage: install_cli.sh CMAKE BUILD_DIR VERSION
set -u
cmake=$1 build=$2 version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
cli=$prefix/bin/szovegformazo-cli
mkdir "$work/run"
cd "$work/run" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# name | options | input (printf format) | expected output (printf format)
cases=(
    "windows-1250, spacing and underline||C\xedm\r\n#ab# \$cd\$e\r\n|C\xedm\r\n\r\n a b  cde\r\n      --\r\n"
    "utf-8 counts characters, open span runs to the end||#\xc5\x91#\$\xc5\xb1\n| \xc5\x91 \xc5\xb1\r\n   -\r\n"
    "doubled markers show themselves||a##b\$\$c|a #b\$c\r\n\r\n"
    "byte 26 ends the input||ab\r\n\x1acd\r\n|ab\r\n\r\n"
    "plain view keeps markup, mends line ends|--plain|#a#\rb\n\$c\$\x1a|#a#\r\nb\r\n\$c\$\x1a\r\n"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name opts input expected <<<"$entry"
    printf "$input" >in.txt
    printf "$expected" >expected.txt
    # shellcheck disable=SC2086  # opts is a word list
    "$cli" $opts in.txt >got.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 0 ] || fail "$name: exit status $rc ($(cat err.txt))"
    cmp -s expected.txt got.txt || fail "$name: output differs: $(od -An -c got.txt | tr -s ' ')"

    # The same through standard input and into a file with -o.
    rm -f out.txt
    # shellcheck disable=SC2086
    "$cli" $opts -o out.txt - <in.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 0 ] || fail "$name (stdin, -o): exit status $rc ($(cat err.txt))"
    cmp -s expected.txt out.txt || fail "$name (stdin, -o): out.txt differs"
done

# Exit statuses and the version of this build.
got=$("$cli" --version)
[ "$got" = "szovegformazo-cli $version" ] || fail "--version printed '$got'"
"$cli" missing.txt >/dev/null 2>err.txt
rc=$?
[ "$rc" -eq 1 ] || fail "missing file: exit status $rc, expected 1"
grep -q 'missing.txt' err.txt || fail "missing file: message does not name it: $(cat err.txt)"
"$cli" --bogus in.txt >/dev/null 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "unknown option: exit status $rc, expected 2"

# The exports: the page without Qt, ODT and PDF by the helper in the library folder, when the
# desktop program was built with the tool.
printf '#ab# $cd$\r\n' >in.txt
"$cli" --to html in.txt >page.html 2>err.txt || fail "--to html: $(cat err.txt)"
grep -qF '<span class="r">ab</span> <span class="a">cd</span>' page.html || fail "--to html: the page lacks the spans"
if [ -x "$prefix/libexec/szovegformazo/szovegformazo-export" ]; then
    "$cli" --to odt -o out.odt in.txt 2>err.txt || fail "--to odt: $(cat err.txt)"
    [ "$(head -c 2 out.odt)" = PK ] || fail "--to odt wrote no zip"
    "$cli" --to pdf in.txt >out.pdf 2>err.txt || fail "--to pdf: $(cat err.txt)"
    [ "$(head -c 5 out.pdf)" = %PDF- ] || fail "--to pdf wrote no PDF"
else
    "$cli" --to pdf -o out.pdf in.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 1 ] && grep -q szovegformazo-export err.txt || fail "--to pdf without the helper: status $rc, $(cat err.txt)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "installed CLI: all cases passed"
