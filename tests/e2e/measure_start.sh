#!/usr/bin/env bash
# Start-up time and idle memory of the real program, measured on a private X server with a
# temporary home (not a test: it only reports).
#   measure_start.sh [korvenal] [runs]
# Times come from the program's own debug lines, counted from the process start (the kernel's
# start time, 10 ms steps): the window shown (mapped) and the page's first paint. Memory is the
# resident size (and its private, anonymous part) after 5 s idle in a start with "--minimized"
# (window hidden), for the program alone and with its web view's helper processes. The idle
# cost follows in the same start: the CPU time the program and the web view's processes spend
# over a quiet span (idle_seconds, 300 s unless set: the counts are whole clock ticks per
# process, so a span of 60 s cannot tell apart less than about 0.1 % of a core) as a share of one
# core, and their total proportional memory (each shared page split among the processes that
# map it).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=${1:-$root/build/default/korvenal}
runs=${2:-5}

tmp=$(mktemp -d)
xvfb=
bus=
cleanup() {
  [[ -n "$bus" ]] && kill "$bus" 2>/dev/null
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [[ -s "$tmp/display" ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$tmp/display")
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=korvenal-shell
unset WAYLAND_DISPLAY
# A private session bus, so nothing is started on (or left behind for) the user's session.
dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=4 >"$tmp/bus" 4>"$tmp/bus.pid"
bus=$(cat "$tmp/bus.pid")
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$tmp/bus")

fresh_home() {
  local home=$tmp/home-$1
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/.local/share
  export XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# Private memory: what the process itself allocated, without the shared libraries' pages.
anon_kb() { awk '/^Pss_Anon:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
pss_kb() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
# utime + stime of a process in clock ticks (fields 14 and 15 of stat, after the name's ")").
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
family_ticks() {
  local sum=0 member
  for member in "$@"; do sum=$((sum + $(cpu_ticks "$member"))); done
  echo "$sum"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$tmp/shown"
: >"$tmp/painted"
for run in $(seq "$runs"); do
  fresh_home "$run"
  "$exe" --no-task >"$tmp/run.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do grep -q "first paint" "$tmp/run.log" && break; sleep 0.1; done
  sed -n 's/.*window shown at \([0-9.]*\) ms.*/\1/p' "$tmp/run.log" >>"$tmp/shown"
  sed -n 's/.*first paint at \([0-9.]*\) ms.*/\1/p' "$tmp/run.log" >>"$tmp/painted"
  kill -TERM "$pid"
  wait "$pid"
done

fresh_home idle
"$exe" --no-task --minimized >"$tmp/idle.log" 2>&1 &
pid=$!
sleep 5
own=$(rss_kb "$pid")
own_anon=$(anon_kb "$pid")
total=$own
total_anon=$own_anon
for child in $(descendants "$pid"); do
  total=$((total + $(rss_kb "$child")))
  total_anon=$((total_anon + $(anon_kb "$child")))
done
mapfile -t family < <(echo "$pid"; descendants "$pid")
idle_seconds=${idle_seconds:-300}
ticks_before=$(family_ticks "${family[@]}")
sleep "$idle_seconds"
ticks_after=$(family_ticks "${family[@]}")
pss=0
for member in "$pid" $(descendants "$pid"); do pss=$((pss + $(pss_kb "$member"))); done
kill -TERM "$pid"
wait "$pid"
hz=$(getconf CLK_TCK)
cpu_percent=$(awk -v t=$((ticks_after - ticks_before)) -v hz="$hz" -v s="$idle_seconds" \
  'BEGIN { printf "%.3f", 100 * t / hz / s }')

echo "runs: $runs (first-time start each: empty web view cache)"
echo "start to window shown: median $(median <"$tmp/shown") ms"
echo "start to first paint:  median $(median <"$tmp/painted") ms"
echo "idle, window hidden:   resident $((own / 1024)) MiB the program, $((total / 1024)) MiB with the web view's processes"
echo "                       private $((own_anon / 1024)) MiB the program, $((total_anon / 1024)) MiB with the web view's processes"
echo "idle cost over $idle_seconds s, window hidden, the program and the web view's processes:"
echo "                       CPU $cpu_percent % of one core (goal <= 0.1 %)"
echo "                       proportional memory $((pss / 1024)) MiB (goal <= 150 MB)"
