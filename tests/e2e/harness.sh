# shellcheck shell=bash
# The e2e scripts' shared frame, sourced: a temporary folder ($tmp) removed at exit with the
# processes listed in pids, checks that count, a private home and a private session bus.

tmp=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check <what> <command...>
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
wait_for() {  # wait_for <seconds> <command...>
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.2
  done
}
finish() {  # the counts; on a failure the tails of the logs in $tmp
  if ((failed)); then
    for log in "$tmp"/*.log; do
      echo "---- $(basename "$log")"
      tail -n 40 "$log"
    done
  fi
  echo "$passed passed, $failed failed"
  exit $((failed > 0))
}

# A home of its own: nothing reaches the user's desktop entries, keyring or web view data.
private_home() {
  export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
  export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
  export XDG_CACHE_HOME=$HOME/.cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11 NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=korvenal-shell
}

private_bus() {
  dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=4 >"$tmp/bus" \
    4>"$tmp/bus.pid"
  pids+=("$(cat "$tmp/bus.pid")")
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$tmp/bus")
}

# An X server of its own; DISPLAY names it.
private_display() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  pids+=($!)
  wait_for 10 test -s "$tmp/display" || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=:$(cat "$tmp/display")
}

window_manager() {
  openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  pids+=($!)
  wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' ||
    { echo "no window manager"; exit 1; }
}

bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
# An unlocked keyring serving the Secret Service on the private bus (after private_bus).
private_secret_service() {
  printf 'test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$tmp/keyring.out" 2>"$tmp/keyring.err" &
  pids+=($!)
  wait_for 30 bus_has org.freedesktop.secrets ||
    { echo "no Secret Service"; exit 1; }
}

geometry() { xwininfo -id "$1" | awk -v key="$2:" '$1 == key { print $2 }'; }
# The main window: the mapped top-level of ours that is larger than an icon.
main_window() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^korvenal$' 2>/dev/null); do
    if (($(geometry "$id" Width) > 100)); then
      echo "$id"
      return 0
    fi
  done
  return 1
}
