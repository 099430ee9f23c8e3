#!/usr/bin/env bash
# The real program on a private X server with a window manager, a private session bus with a
# tray host of ours and a temporary home: the main window, its page, the tray, a second start
# with a link, SIGTERM and the tray's quit.
#   window_test.sh <korvenal> <artifact folder>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
artifacts=$2
mkdir -p "$artifacts"

source "$here/harness.sh"
private_home

private_display

private_bus

# The panel's side of the tray: items register with it; tray_host.py then plays the panel.
"$here/tray_host.py" watch "$tmp/tray-items" 2>"$tmp/tray-host.log" &
pids+=($!)
tray() { "$here/tray_host.py" "$tmp/tray-items" "$@"; }
registered() { test "$(cat "$tmp/tray-items" 2>/dev/null | wc -l)" -ge "$1"; }

window_manager

"$exe" >"$tmp/first.log" 2>&1 &
first=$!
pids+=($first)

logged() { grep -q "$1" "$tmp/first.log"; }
stop() {  # stop <pid>: SIGTERM; code := its exit code, or "timeout"
  kill -TERM "$1"
  code=timeout
  for _ in $(seq 1 100); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      code=$?
      return
    fi
    sleep 0.1
  done
}

check "the main window appears" wait_for 30 main_window >/dev/null
wid=$(main_window) || finish
check "the page loads and calls get_state" wait_for 30 logged "invoke get_state"
check "the page is painted" wait_for 30 logged "first paint"
sleep 0.5
import -window "$wid" "$artifacts/main-window.png"

check "the window is 380 by 640" test "$(geometry "$wid" Width)x$(geometry "$wid" Height)" = 380x640
check "its title is Korvenal" bash -c "xprop -id $wid WM_NAME | grep -q '= \"Korvenal\"'"
# _MOTIF_WM_HINTS: flags, functions, decorations, ...; no decorations at all.
motif=$(xprop -id "$wid" _MOTIF_WM_HINTS)
check "it asks for no decorations" test "$(echo "$motif" | awk -F'[=,] *' '{ print $4 }')" = 0x0
check "the window manager draws no frame" \
  bash -c "xprop -id $wid _NET_FRAME_EXTENTS | grep -q '= 0, 0, 0, 0'"
# Functions listed one by one (no "all but" bit 0x1), without maximize (0x10). The window
# manager here offers maximize regardless of the hint, so the hint itself is what is checked.
functions=$(($(echo "$motif" | awk -F'[=,] *' '{ print $3 }')))
check "it offers no maximize to the window manager" test $((functions & 0x11)) = 0
check "it declares 360 by 560 as its minimum" \
  bash -c "xprop -id $wid WM_NORMAL_HINTS | grep -q 'minimum size: 360 by 560'"
xdotool windowsize "$wid" 360 560
check "it can be made 360 by 560" wait_for 5 \
  bash -c "xwininfo -id $wid | grep -q 'Width: 360' && xwininfo -id $wid | grep -q 'Height: 560'"
xdotool windowsize "$wid" 200 300
sleep 1
check "it cannot be made smaller" \
  test "$(geometry "$wid" Width)" -ge 360 -a "$(geometry "$wid" Height)" -ge 560

# The data folder holds the program's own files only; the web view's data is kept apart.
data=$XDG_DATA_HOME/com.korvenal.desktop
only_own_files() {
  ! find "$data" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -vxE \
    'profile\.json|app\.log|xray\.log|reconnect-after-update|launch-intent(\.taken)?\.json'
}
check "the data folder holds only the program's own files" only_own_files
check "the web view keeps its data in the state folder" \
  test -d "$HOME/.local/state/com.korvenal.desktop"

check "the link scheme is registered in the temporary home only" \
  grep -q 'x-scheme-handler/korvenal=korvenal-handler.desktop' "$XDG_CONFIG_HOME/mimeapps.list"

# The title bar's buttons go through the bridge and the permission gate to the window.
hidden() { ! xwininfo -id "$wid" | grep -q 'IsViewable'; }
xdotool mousemove --window "$wid" $(($(geometry "$wid" Width) - 23)) 20 click 1
check "the title bar's hide button hides the window" wait_for 10 hidden
timeout 30 "$exe" >"$tmp/plain-second.log" 2>&1
check "a plain second start ends with code 0" test $? = 0
check "and brings the window back" wait_for 10 bash -c "xwininfo -id $wid | grep -q IsViewable"
xdotool mousemove --window "$wid" $(($(geometry "$wid" Width) - 69)) 20 click 1
check "the minimize button minimizes it" wait_for 10 hidden
timeout 30 "$exe" >>"$tmp/plain-second.log" 2>&1
check "a second start restores a minimized window" \
  wait_for 10 bash -c "xwininfo -id $wid | grep -q IsViewable"
# The window manager's close (Alt+F4 here) only hides the window; the program stays.
# A key sent while the window manager is still settling the restored window can be lost on a
# busy machine, so the close is asked again until it has been seen (at most five times).
close_window() {
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$wid" key --clearmodifiers alt+F4
    wait_for 3 hidden && return 0
  done
  return 1
}
check "closing the window hides it" close_window
check "and the program keeps running" kill -0 "$first"

# The tray as a panel sees it: the menu's rows, the icon's click and the menu's clicks.
shown() { xwininfo -id "$wid" | grep -q IsViewable; }
check "the tray icon registers with the panel" wait_for 30 registered 1
expected_menu=$'○ Не защищено|disabled\n---\nПодключить|enabled\nОткрыть Korvenal|enabled\n---\nВыйти|enabled'
check "the tray menu shows its rows, and nothing else" test "$(tray menu)" = "$expected_menu"
tray secondary-activate
check "the tray icon's click brings the hidden window back" wait_for 10 shown
check "closing it again hides it" close_window
tray click "Открыть Korvenal"
check "the menu's open brings it back" wait_for 10 shown
check "and closing hides it once more" close_window

timeout 30 "$exe" "korvenal://add/e2e-key" >"$tmp/second.log" 2>&1
second=$?
check "a second start with a link ends with code 0" test "$second" = 0
check "the running instance takes the link start over" wait_for 10 logged "second start with 2 arguments"
check "the first instance keeps running" kill -0 "$first"

stop "$first"
check "SIGTERM ends the first instance with code 0" test "$code" = 0

# A start from the session's autostart entry: hidden until a second start shows it.
"$exe" --minimized >"$tmp/minimized.log" 2>&1 &
hidden_start=$!
pids+=($hidden_start)
check "a minimized start loads its page" wait_for 30 grep -qs "invoke get_state" "$tmp/minimized.log"
sleep 0.5
check "and shows no window" bash -c "! xdotool search --onlyvisible --classname '^korvenal$'"
timeout 30 "$exe" >>"$tmp/plain-second.log" 2>&1
check "until a second start brings it up" wait_for 10 main_window >/dev/null
stop "$hidden_start"
check "SIGTERM ends it with code 0" test "$code" = 0

# Minimized, then shown by the tray icon's click; the tray's quit ends it in order.
"$exe" --minimized >"$tmp/tray-start.log" 2>&1 &
tray_start=$!
pids+=($tray_start)
check "a minimized start loads its page" wait_for 30 grep -qs "invoke get_state" "$tmp/tray-start.log"
check "and its tray icon registers" wait_for 30 registered 3
check "no window is shown yet" bash -c "! xdotool search --onlyvisible --classname '^korvenal$'"
tray secondary-activate
check "the tray icon's click shows the window of a minimized start" wait_for 10 main_window >/dev/null
check "the tray's icon file is in the runtime folder" \
  test -f "$XDG_RUNTIME_DIR/korvenal-$tray_start/tray-main.png"
tray click "Выйти"
code=timeout
wait_for 30 bash -c "! kill -0 $tray_start 2>/dev/null" && { wait "$tray_start"; code=$?; }
check "the tray's quit ends the program with code 0" test "$code" = 0
check "and removes the tray's icon file and its folder" \
  test ! -e "$XDG_RUNTIME_DIR/korvenal-$tray_start"

timeout 30 "$exe" --register-task >"$tmp/register.log" 2>&1
check "--register-task without a task scheduler ends with code 1" test $? = 1
finish
