# Shared by the end-to-end scripts (sourced): the temporary folder, the checks, waiting, the
# summary, and the private home, X server and session bus the program runs in.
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
extra_logs=()  # more files to show when a check failed
finish() {
  if ((failed)); then
    for log in "$tmp"/*.log "${extra_logs[@]}"; do
      echo "---- $(basename "$log")"
      tail -n 40 "$log" 2>/dev/null
    done
  fi
  echo "$passed passed, $failed failed"
  exit $((failed > 0))
}

# A home of its own: nothing reaches the user's desktop entries, keyring or web view data.
start_private_desktop() {
  export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
  export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11 NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=korvenal-shell

  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
  pids+=($!)
  wait_for 10 test -s "$tmp/display" || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=:$(cat "$tmp/display")

  dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=4 >"$tmp/bus" 4>"$tmp/bus.pid"
  pids+=($(cat "$tmp/bus.pid"))
  export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$tmp/bus")
}
