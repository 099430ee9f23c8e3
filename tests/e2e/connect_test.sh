#!/usr/bin/env bash
# The program connecting for real on a private X server, session bus and home: the page asks
# for a connect in "proxy" mode through the bridge, the desktop proxy points at the stand-in
# core, then a kill -9 and a new start, which must repair the proxy with no core left behind.
#   connect_test.sh <connect host> <artifact folder>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
artifacts=$2
mkdir -p "$artifacts"

source "$here/harness.sh"
private_home
# The desktop proxy lives in a keyfile of the private home, never in the user's settings.
export GSETTINGS_BACKEND=keyfile
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
app_log=$XDG_DATA_HOME/com.korvenal.desktop/app.log

private_display
private_bus

extra_logs=("$app_log")

proxy() { gsettings get "org.gnome.system.proxy$1" "$2"; }
core_of() { pgrep -P "$1" -x xray; }
answered() { grep -q '^connect answer: ' "$tmp/first.log"; }

KORVENAL_E2E_CONNECT=s0 "$exe" >"$tmp/first.log" 2>&1 &
first=$!
pids+=($first)

check "the page's connect is answered" wait_for 60 answered
check "with the winning server" grep -q '^connect answer: {"ok":{"latency":[0-9]*,"serverId":"s0"}}' "$tmp/first.log"
port=$(sed -n 's/.*connected Loopback port=\([0-9]*\) .*/\1/p' "$app_log" | tail -n 1)
check "the connect is logged with the core's port" test -n "$port"
core=$(core_of "$first")
check "a core runs for it" test -n "$core"
check "the desktop proxy is manual" test "$(proxy "" mode)" = "'manual'"
check "its HTTP host is the loopback address" test "$(proxy .http host)" = "'127.0.0.1'"
check "its HTTP port is the core's" test "$(proxy .http port)" = "${port:-none}"
check "the core answers on that port" bash -c "exec 3<>/dev/tcp/127.0.0.1/${port:-1}"

kill -9 "$first"
wait "$first" 2>/dev/null
check "the core does not outlive a killed program" wait_for 10 bash -c "! kill -0 ${core:-0} 2>/dev/null"
check "the proxy still points at the dead port before the next start" \
  test "$(proxy "" mode)" = "'manual'"

"$exe" >"$tmp/second.log" 2>&1 &
second=$!
pids+=($second)
check "the next start loads its page" wait_for 60 grep -qs "invoke get_state" "$tmp/second.log"
check "and has repaired the desktop proxy" test "$(proxy "" mode)" != "'manual'"
check "and runs no core" bash -c "! pgrep -P $second -x xray"
check "no core of the first run is left" bash -c "! kill -0 ${core:-0} 2>/dev/null"
kill -TERM "$second"
cp "$app_log" "$tmp/app.log" 2>/dev/null
finish
