#!/usr/bin/env bash
# Builds the formatter fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) straight from the
# core sources, then fuzzes for SECONDS (default 60). Exits non-zero on any finding; the input
# that broke it is left in the work folder as crash-*/leak-*/timeout-*.
#   fuzz/run.sh [SECONDS]
# FUZZ_DIR (default build-fuzz beside the sources) holds the binary, the grown corpus and findings.
# FUZZ_JOBS (default 1) runs that many fuzzing processes side by side.
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=${FUZZ_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-1}
# CLANGXX names the compiler; otherwise clang++, or else the newest clang++-N on the PATH.
cxx=${CLANGXX:-}
if [ -z "$cxx" ]; then
    if command -v clang++ >/dev/null; then
        cxx=clang++
    else
        cxx=$(compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n -u | tail -n 1 || true)
    fi
fi
if [ -z "$cxx" ] || ! command -v "$cxx" >/dev/null; then
    echo "fuzz/run.sh: no clang++ found${cxx:+ (CLANGXX=$cxx is not a command)}; the fuzzer needs" \
         "clang with libFuzzer (Debian packages: clang libclang-rt-14-dev), or set CLANGXX" >&2
    exit 2
fi
mkdir -p "$work/corpus"

# The core is plain C++ without Qt: every source of formatter/ and platform/ goes in.
sources=("$here/fuzz_formatter.cpp" "$root"/formatter/*.cpp "$root"/platform/*.cpp)
echo "building $work/fuzz_formatter with $cxx"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I "$root" "${sources[@]}" -o "$work/fuzz_formatter"

# New inputs land in the work corpus; the seed corpus in the repo is only read.
cd "$work"
rm -f crash-* leak-* timeout-* oom-* slow-unit-*
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$here/corpus")
status=0
if [ "$jobs" -gt 1 ]; then
    ./fuzz_formatter -fork="$jobs" "${args[@]}" || status=$?
else
    ./fuzz_formatter "${args[@]}" || status=$?
fi
findings=$(ls crash-* leak-* timeout-* oom-* 2>/dev/null || true)
if [ "$status" != 0 ] || [ -n "$findings" ]; then
    echo "fuzzing found a problem (exit $status): ${findings:-see the log above}" >&2
    exit 1
fi
echo "fuzzing: no finding in $seconds s"
