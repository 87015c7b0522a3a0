#!/usr/bin/env bash
# The desktop program following a large log that grows by a line every 10 ms, under a private
# Xvfb: its share of a core while the log grows (user + system time from /proc/PID/stat over
# the growing time), and how long Ctrl+Q then takes to end it.
#   growing_log.sh BUILD_DIR [SIZE_MB [SECONDS]]   (defaults: 500 and 20; the formatted view)
# Targets: at most 5 % of a core, Ctrl+Q within 0.1 s; exits 1 when one is missed.
source "$(dirname "$0")/../tests/e2e/lib.sh"
BUILD=$(realpath "${1:?usage: growing_log.sh BUILD_DIR [SIZE_MB [SECONDS]]}")
SIZE_MB=${2:-500} GROW_S=${3:-20}
PROG=$BUILD/szovegformazo
WAIT=${SZF_E2E_WAIT:-120}
mkdir -p "$WORK/cwd"
log_file=$WORK/cwd/naplo.txt
python3 - "$log_file" "$SIZE_MB" <<'PY'
import sys
line = b"2024-05-01 12:00:00 szerver #figyel\xe9s# $kapcsolat$ rendben, v\xe1lasz 12 ms\r\n"
block = line * (1 << 14)
with open(sys.argv[1], "wb") as f:
    for _ in range(int(sys.argv[2]) * (1 << 20) // len(block)):
        f.write(block)
PY
start_xvfb
( cd "$WORK/cwd" && exec "$PROG" naplo.txt ) </dev/null >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_window "Szövegformázó alkalmazás"; main=$WIN

# CPU ticks (user + system) of the program so far.
ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }
# Waits until the program has used no CPU for a second: the file is read and shown.
settle() {
    local last now deadline=$((SECONDS + WAIT))
    last=$(ticks)
    while :; do
        sleep 1
        now=$(ticks)
        [ "$now" = "$last" ] && break
        last=$now
        [ $SECONDS -lt $deadline ] || fail "the program did not settle within ${WAIT}s"
    done
}
settle
log "shown: $(($(stat -c %s "$log_file") >> 20)) MB, resident $(awk '/VmRSS/ {print $2}' /proc/$APP_PID/status) kB"

hz=$(getconf CLK_TCK)
before=$(ticks)
t0=$(date +%s.%N)
python3 - "$log_file" "$GROW_S" <<'PY' &
import sys, time
end = time.monotonic() + float(sys.argv[2])
n = 0
with open(sys.argv[1], "ab", buffering=0) as f:
    while time.monotonic() < end:
        n += 1
        f.write(b"2024-05-01 12:00:01 szerver #uj# sor $%d$\r\n" % n)
        time.sleep(0.01)
PY
grower=$!
sleep "$GROW_S"
after=$(ticks)
t1=$(date +%s.%N)
# Ctrl+Q while the log still grows; timed until the process is gone.
focus "$main"
quit=$(python3 - "$APP_PID" "$main" <<'PY'
import os, subprocess, sys, time
pid, win = int(sys.argv[1]), sys.argv[2]
t = time.monotonic()
subprocess.run(["xdotool", "key", "--window", win, "ctrl+q"], check=True)
while os.path.exists(f"/proc/{pid}") and open(f"/proc/{pid}/stat").read().split()[2] != "Z":
    if time.monotonic() - t > 30:
        break
    time.sleep(0.002)
print(f"{time.monotonic() - t:.3f}")
PY
)
wait "$grower" 2>/dev/null || true
wait_exit
share=$(awk -v a="$before" -v b="$after" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    'BEGIN {printf "%.1f", 100 * (b - a) / hz / (t1 - t0)}')
echo "log ${SIZE_MB} MB growing by a line every 10 ms for ${GROW_S} s, formatted view, $(nproc) cores"
echo "CPU share of the program while it grew: ${share} % of a core (target <= 5 %)"
echo "Ctrl+Q to exit: ${quit} s (target <= 0.1 s)"
ok=0
awk -v s="$share" 'BEGIN {exit !(s <= 5)}' || { echo "MISSED: CPU share"; ok=1; }
awk -v q="$quit" 'BEGIN {exit !(q <= 0.1)}' || { echo "MISSED: Ctrl+Q time"; ok=1; }
exit $ok
