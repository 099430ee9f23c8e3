# shellcheck shell=bash
# Driving the page of the connect host in a real window, sourced after harness.sh: the host
# evaluates each line written to it in the page and logs the answer; presses are real X clicks.
#   start_host <log> <host> [args...]   starts the host, pid in host_pid, reading page_in
#   page <expression>                   prints {"ok": value} or {"error": text}
#   press <text, label or selector>     a real click on what the user would press
# Needs wid (the main window) for presses, and tmp and pids from harness.sh.
# shellcheck disable=SC2154

start_host() {
  page_log=$1
  shift
  mkfifo "$tmp/page.in"
  # Read and write: the host's open for reading does not wait for a writer.
  exec 5<>"$tmp/page.in"
  "$@" <"$tmp/page.in" >"$page_log" 2>&1 &
  host_pid=$!
  pids+=("$host_pid")
}

page_answers() { grep -c '^page answer: ' "$page_log"; }
page() {
  local before
  before=$(page_answers)
  printf '%s\n' "$1" >&5
  wait_for 60 bash -c "(( \$(grep -c '^page answer: ' '$page_log') > $before ))" || return 1
  grep '^page answer: ' "$page_log" | sed -n "$((before + 1))p" | cut -d' ' -f3-
}
page_true() { test "$(page "$1")" = '{"ok":true}'; }
page_shows() { page_true "__e2e.shows('$1')"; }

press() {
  local at x y
  at=$(page "__e2e.centre('$1')")
  x=$(echo "$at" | sed -n 's/^{"ok":\[\([0-9]*\),[0-9]*\]}$/\1/p')
  y=$(echo "$at" | sed -n 's/^{"ok":\[[0-9]*,\([0-9]*\)\]}$/\1/p')
  [[ -n "$x" && -n "$y" ]] || { echo "cannot press $1: $at"; return 1; }
  xdotool mousemove --window "$wid" "$x" "$y" click 1
}
