#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build with all suites, the
# same suites built with AddressSanitizer and UBSan, and a fuzzing run over the formatter core.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test || exit 1

jobs=$(nproc)
passed=0
failed=0
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j"$jobs" "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total fail
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fail=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - fail))
    failed=$((failed + fail))
  fi
  [ "$rc" -eq 0 ] || status=1
}

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j"$jobs" >/dev/null 2>"$dir.build.log" ||
    { cat "$dir.build.log"; echo "build in $dir failed"; return 1; }
}

echo "== Build and test =="
if build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSZF_TESTS=ON; then
  run_ctest build
else
  status=1
  failed=$((failed + 1))
fi

echo "== AddressSanitizer and UBSan =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
if build build-asan -DCMAKE_BUILD_TYPE=Debug -DSZF_SANITIZE=ON -DSZF_BENCH=OFF -DSZF_TESTS=ON; then
  run_ctest build-asan
else
  status=1
  failed=$((failed + 1))
fi
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

if [ -x fuzz/run.sh ]; then
  echo "== Fuzzing the formatter core =="
  if bash fuzz/run.sh "${FUZZ_SECONDS:-60}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
fi

echo "$passed passed, $failed failed"
exit "$status"
