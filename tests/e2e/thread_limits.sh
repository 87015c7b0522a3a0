#!/usr/bin/env bash
# The command-line formatter where the system gives no thread (ulimit -u 1, as an ordinary user
# with no other process: RLIMIT_NPROC does not bind root) writes what it writes otherwise: the
# rows, the web page, and the PDF's text. On one core (taskset -c 0) it starts no formatting
# workers; only a pipe's reader may have its thread.
#   thread_limits.sh text|pdf CLI GEN_MARKUP [PDFTOTEXT]
set -euo pipefail
mode=$1 cli=$2 gen=$3 pdftotext=${4:-}
skip=77
if [ "$mode" = pdf ] && { [ -z "$pdftotext" ] || ! [ -x "$(dirname "$cli")/szovegformazo-export" ]; }; then
  echo "SKIP: no pdftotext or no szovegformazo-export beside the CLI"
  exit $skip
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# Large enough for the parallel formatter and the split look ahead; UTF-8 and Windows-1250.
python3 "$gen" --utf8 -o "$work/utf8.txt" 24M
python3 "$gen" -o "$work/cp1250.txt" 6M
python3 "$gen" --utf8 -o "$work/small.txt" 200K
chmod 644 "$work"/*.txt

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id nobody >/dev/null 2>&1 || ! setpriv --version >/dev/null 2>&1; then
    echo "SKIP: running as root, and no user nobody or no setpriv to run the limited command as"
    exit $skip
  fi
  as_user=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
  mkdir "$work/out"
  chown nobody "$work/out"
else
  mkdir "$work/out"
fi
out=$work/out

# LeakSanitizer checks at exit on a thread of its own, by ptrace: neither is to be had here.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# One process for the user, so that every thread start fails; the limit is what the command
# meets, not the shell that sets it.
limited() {
  "${as_user[@]}" env -i PATH="$PATH" HOME="$out" TMPDIR="$out" ASAN_OPTIONS="$ASAN_OPTIONS" bash -c 'ulimit -u 1; exec "$@"' limited "$@"
}
unlimited() {
  "${as_user[@]}" env -i PATH="$PATH" HOME="$out" TMPDIR="$out" ASAN_OPTIONS="$ASAN_OPTIONS" "$@"
}

# That the limit binds here: a command that needs a second process must fail under it.
if limited bash -c 'true & wait' 2>/dev/null; then
  echo "SKIP: ulimit -u 1 does not stop a fork here (another process of the user, or no RLIMIT_NPROC)"
  exit $skip
fi

failures=0
same() {  # what, expected file, got file
  if cmp -s "$2" "$3"; then
    echo "ok: $1"
  else
    echo "FAIL: $1 differs under ulimit -u 1 ($(stat -c %s "$2") bytes expected, $(stat -c %s "$3") got)"
    failures=$((failures + 1))
  fi
}

if [ "$mode" = text ]; then
for f in utf8 cp1250; do
  in=$work/$f.txt
  unlimited "$cli" "$in" >"$out/rows.want"
  limited "$cli" "$in" >"$out/rows.got" 2>"$out/err" || { echo "FAIL: rows of $f: $(cat "$out/err")"; failures=$((failures + 1)); }
  same "rows of $f" "$out/rows.want" "$out/rows.got"
  # From a pipe: the reader's thread is refused too.
  unlimited "$cli" - <"$in" >"$out/rows.want"
  cat "$in" | limited "$cli" - >"$out/rows.got" 2>"$out/err" || { echo "FAIL: rows of $f from a pipe: $(cat "$out/err")"; failures=$((failures + 1)); }
  same "rows of $f from a pipe" "$out/rows.want" "$out/rows.got"
  unlimited "$cli" --to html "$in" >"$out/page.want"
  limited "$cli" --to html "$in" >"$out/page.got" 2>"$out/err" || { echo "FAIL: html of $f: $(cat "$out/err")"; failures=$((failures + 1)); }
  same "html of $f" "$out/page.want" "$out/page.got"
done

fi

if [ "$mode" = pdf ]; then
  # The helper it hands over to takes its place (exec, no fork), and Qt's offscreen platform
  # starts no thread of its own; the PDF writer's threads are the ones refused.
  in=$work/small.txt
  unlimited "$cli" --to pdf -o "$out/want.pdf" "$in"
  if limited "$cli" --to pdf -o "$out/got.pdf" "$in" 2>"$out/err"; then
    "$pdftotext" -layout "$out/want.pdf" "$out/pdf.want"
    "$pdftotext" -layout "$out/got.pdf" "$out/pdf.got"
    same "text of the PDF" "$out/pdf.want" "$out/pdf.got"
  else
    echo "FAIL: pdf under ulimit -u 1: $(cat "$out/err")"
    failures=$((failures + 1))
  fi
fi

# One core: no formatting workers; from a pipe, at most its reader. Counted as the threads the
# process makes (clones that share its memory), not the processes a shell forks.
if [ "$mode" != text ]; then
  :
elif ! command -v strace >/dev/null || ! command -v taskset >/dev/null; then
  echo "note: no strace or taskset: the threads on one core are not counted"
elif ! strace -f -o /dev/null true 2>/dev/null; then
  echo "note: strace may not trace here: the threads on one core are not counted"
else
  clones() {  # the threads the command after it starts
    strace -f -qq -e trace=clone,clone3 -e signal=none -o "$out/trace" "$@" >/dev/null
    grep -c 'clone3\?(.*CLONE_THREAD' "$out/trace" || true
  }
  n=$(clones taskset -c 0 "$cli" "$work/utf8.txt")
  if [ "$n" -eq 0 ]; then echo "ok: one core, a file: no thread"; else echo "FAIL: one core, a file: $n threads"; failures=$((failures + 1)); fi
  n=$(clones taskset -c 0 "$cli" --to html "$work/utf8.txt")
  if [ "$n" -eq 0 ]; then echo "ok: one core, html: no thread"; else echo "FAIL: one core, html: $n threads"; failures=$((failures + 1)); fi
  n=$(clones taskset -c 0 bash -c 'exec "$0" - <"$1"' "$cli" "$work/utf8.txt")
  if [ "$n" -eq 0 ]; then echo "ok: one core, a redirected file: no thread"; else echo "FAIL: one core, a redirected file: $n threads"; failures=$((failures + 1)); fi
  n=$(clones taskset -c 0 bash -c 'cat "$1" | "$0" -' "$cli" "$work/utf8.txt")
  if [ "$n" -le 1 ]; then echo "ok: one core, a pipe: $n threads (its reader)"; else echo "FAIL: one core, a pipe: $n threads"; failures=$((failures + 1)); fi
  # The count is real: on every core the same file starts workers.
  n=$(clones "$cli" "$work/utf8.txt")
  if [ "$(nproc)" -gt 1 ] && [ "$n" -eq 0 ]; then echo "FAIL: all cores, a file: no thread counted"; failures=$((failures + 1)); else echo "ok: all cores, a file: $n threads"; fi
fi

[ "$failures" -eq 0 ]
