#!/usr/bin/env bash
# scripts/run on a machine without a display, started as a terminal starts a command (a process
# group of its own) and interrupted as Ctrl+C does: the program ends in order with code 0, the
# virtual display ends after it, and codes and switches pass through.
#   run_test.sh <build folder> <source folder>
set -uo pipefail
build=$1
sources=$2

# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"

# A tree of its own, since the script copies the stand-in core into <tree>/core; no display.
mkdir -p "$tmp/tree/scripts"
cp "$sources/scripts/run" "$tmp/tree/scripts/run"
export KORVENAL_BUILD=$build
private_home
private_bus
unset DISPLAY

# setsid: the script leads a process group of its own, as in a terminal's foreground.
setsid "$tmp/tree/scripts/run" >"$tmp/run.log" 2>&1 &
run=$!
pids+=("$run")
logged() { grep -q "$1" "$tmp/run.log"; }
check "the program starts on the virtual display" wait_for 60 logged "invoke get_state"
display=$(sed -n 's/^run: no display; running on the virtual display \(:[0-9]*\) .*/\1/p' "$tmp/run.log")
check "the display's number is told" test -n "$display"
check "and a one-line screenshot command for it" \
  logged "^run: to look at it: DISPLAY=$display import -window root /tmp/korvenal.png$"
xvfb=$(pgrep -P "$run" -x Xvfb)
check "the display runs in a session apart from the program's" \
  test -n "$xvfb" -a "$(ps -o sid= -p "${xvfb:-0}" | tr -d ' ')" != "$run"
program=$(pgrep -P "$run" -x korvenal)
check "the program runs in the terminal's process group" \
  test "$(ps -o pgid= -p "${program:-0}" | tr -d ' ')" = "$run"
check "the tray shows its icon from the runtime folder" \
  test -f "$XDG_RUNTIME_DIR/korvenal-$program/tray-main.png"
sleep 1
DISPLAY=$display import -window root "$tmp/screen.png" 2>/dev/null
check "the screenshot command works" test -s "$tmp/screen.png"
[[ -n "${KORVENAL_ARTIFACTS:-}" ]] && cp "$tmp/screen.png" "$KORVENAL_ARTIFACTS/make-run.png"

kill -INT -- "-$run"
code=timeout
wait_for 60 bash -c "! kill -0 $run 2>/dev/null" && { wait "$run"; code=$?; }
check "Ctrl+C ends the program in order, with code 0" test "$code" = 0
check "its shell ends as it does on the tray's quit" \
  test ! -e "$XDG_RUNTIME_DIR/korvenal-$program"
check "no display error on the way out" bash -c "! grep -q 'Fatal IO error' '$tmp/run.log'"
check "the virtual display is gone afterwards" bash -c "! kill -0 ${xvfb:-0} 2>/dev/null"
# Other tests start displays of their own meanwhile and may be given the freed number; what
# answers there then holds the number's lock under another process id.
check "and no one answers on it, unless another display took the number" bash -c \
  "! DISPLAY=$display xdpyinfo >/dev/null 2>&1 || [[ \$(tr -dc 0-9 </tmp/.X${display#:}-lock) != ${xvfb:-0} ]]"

# Switches reach the program and its code comes back: no task scheduler here, so code 1.
setsid "$tmp/tree/scripts/run" --register-task >"$tmp/register.log" 2>&1
check "switches pass through and the program's exit code comes back" test $? = 1
check "make run ARGS=... hands the switches to the script" \
  bash -c "make -s -n -C '$sources' run ARGS='--minimized --connect' 2>/dev/null |
           grep -qx 'scripts/run --minimized --connect'"
finish
