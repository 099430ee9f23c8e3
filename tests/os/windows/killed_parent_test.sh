#!/usr/bin/env bash
# A child started through spawn_process ends when the Wine process of its parent is killed
# with SIGKILL, which gives the parent no chance to clean up: only the job can end the child.
# killed_parent_test.sh WINE_RUN PREFIX OS_CHILD_EXE
set -euo pipefail
wine_run=$1 prefix=$2 child_exe=$3
work=$(mktemp -d)
token=killed-parent-$$-$RANDOM
sleeper=
parent=
parent_wine=
# A failed check leaves no process of ours behind.
cleanup() {
  local pid
  for pid in "$sleeper" "$parent_wine" "$parent"; do
    [[ -n $pid ]] && kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The Unix process whose Windows command line is "EXE ROLE [FOLDER] TOKEN" (Wine pads the
# command line with empty entries).
find_process() {
  local role=$1 entry args
  for entry in /proc/[0-9]*; do
    mapfile -d '' args 2>/dev/null <"$entry/cmdline" || continue
    if [[ ${#args[@]} -ge 3 && ${args[1]} == "$role" && " ${args[*]:2:2} " == *" $token "* ]]; then
      echo "${entry#/proc/}"
      return
    fi
  done
}

# Waits up to about a minute for the command to succeed; these guard against a hang only.
wait_for() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

"$wine_run" "$prefix" "$child_exe" parent "Z:$work" "$token" >/dev/null 2>&1 &
parent=$!
wait_for test -f "$work/child.pid" || { echo "the parent never started its child"; exit 1; }
sleeper=$(find_process sleep)
[[ -n $sleeper ]] || { echo "the child's Unix process was not found"; exit 1; }
# The parent's own Wine process, not the wrapper that started it.
parent_wine=$(find_process parent)
[[ -n $parent_wine ]] || { echo "the parent's Unix process was not found"; exit 1; }

kill -9 "$parent_wine"
wait "$parent" 2>/dev/null || true
parent='' parent_wine=''
if ! wait_for test ! -e "/proc/$sleeper"; then
  echo "the child outlived its killed parent"
  exit 1
fi
sleeper=
echo "the child ended with its killed parent"
