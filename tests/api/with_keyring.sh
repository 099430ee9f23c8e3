#!/bin/sh
# Runs a test binary inside its own D-Bus session with an unlocked gnome-keyring, in a
# temporary HOME, so the machine's own keyring is never touched.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data"
export KORVENAL_SECRET_SERVICE_TEST=1
exec dbus-run-session -- sh -c '
  printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' sh "$@"
