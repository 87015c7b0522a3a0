#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build with all suites, the
# same suites built with AddressSanitizer and UBSan, the core tests of a build without any vector
# path, and a fuzzing run over the formatter core. Each step says what it does in one line; the
# full output goes to DIR/logs/, and the end of a failing step's log is shown.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test || exit 1

jobs=$(nproc)
passed=0
failed=0
status=0

# Shows the last lines of a log that ended in failure, and where the whole of it is.
show_tail() {
  local log=$1
  echo "---- last lines of $log ----"
  tail -n 40 "$log"
  echo "---- (whole log: $log) ----"
}

# Runs a command with its output in a log, a single line telling how far it got meanwhile.
step() {
  local what=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  local started=$SECONDS
  "$@" >"$log" 2>&1 &
  local pid=$!
  if [ -t 1 ]; then
    while kill -0 "$pid" 2>/dev/null; do
      local progress
      progress=$(grep -oE '^\[ *[0-9]+%\]' "$log" 2>/dev/null | tail -n 1)
      printf '\r  %s %s %ds ' "$what" "$progress" $((SECONDS - started))
      sleep 1
    done
    printf '\r\033[K'
  fi
  wait "$pid"
  local rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "  $what: done in $((SECONDS - started)) s (log: $log)"
  else
    echo "  $what: FAILED after $((SECONDS - started)) s"
    show_tail "$log"
  fi
  return "$rc"
}

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local dir=$1
  shift
  local log=$dir/logs/ctest.log
  mkdir -p "$dir/logs"
  echo "  testing in $dir (log: $log)"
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
  step "configuring $dir" "$dir/logs/configure.log" cmake -S . -B "$dir" "$@" &&
    step "building $dir" "$dir/logs/build.log" cmake --build "$dir" -j"$jobs" ||
    { echo "build in $dir failed"; return 1; }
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

echo "== Scalar build (no vector paths), core tests =="
if build build-scalar -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSZF_SCALAR=ON -DSZF_GUI=OFF -DSZF_BENCH=OFF \
  -DSZF_TESTS=ON; then
  run_ctest build-scalar -L core
else
  status=1
  failed=$((failed + 1))
fi

if [ -x fuzz/run.sh ]; then
  echo "== Fuzzing the formatter core =="
  fuzz_log=${FUZZ_DIR:-build-fuzz}/logs/fuzz.log
  if step "fuzzing for ${FUZZ_SECONDS:-60} s" "$fuzz_log" bash fuzz/run.sh "${FUZZ_SECONDS:-60}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
fi

echo "$passed passed, $failed failed"
exit "$status"
