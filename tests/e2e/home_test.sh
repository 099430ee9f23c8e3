#!/usr/bin/env bash
# The main window as a user meets it, on a private X server, session bus and home: the stored
# key's home screen, a click on the power button, and the connected look once the stand-in core
# runs. Screenshots of both land in the artifact folder.
#   home_test.sh <connect host> <artifact folder>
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

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$tmp/display" || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$(cat "$tmp/display")
export DISPLAY
private_bus

# The stand-in subscription server: one server as a share link. Its address (documentation range)
# is never dialled: the stand-in core forwards directly, and checks go to loopback servers.
cat >"$tmp/sub-server.py" <<'PY'
import http.server, time
LINK = b"vless://6f1c2a3b-0000-4000-8000-000000000001@127.0.0.2:443?type=tcp&security=tls&sni=e2e.test#Loopback\n"
class Sub(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("subscription-userinfo", f"upload=0; download=0; total=0; expire={int(time.time()) + 30 * 86400}")
        self.send_header("Content-Length", str(len(LINK)))
        self.end_headers()
        self.wfile.write(LINK)
server = http.server.HTTPServer(("127.0.0.1", 0), Sub)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 -u "$tmp/sub-server.py" >"$tmp/sub-port" 2>"$tmp/sub-server.log" &
pids+=($!)
wait_for 10 test -s "$tmp/sub-port" || { echo "no subscription server"; exit 1; }
sub_port=$(head -n 1 "$tmp/sub-port")

KORVENAL_E2E_KEY="http://127.0.0.1:$sub_port/key" "$exe" >"$tmp/program.log" 2>&1 &
program=$!
pids+=("$program")

main_window() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^korvenal$' 2>/dev/null); do
    if (($(xwininfo -id "$id" | awk '$1 == "Width:" { print $2 }') > 100)); then
      echo "$id"
      return 0
    fi
  done
  return 1
}
# The colour of one pixel of the window, as #rrggbb.
# shellcheck disable=SC2317 # called through check and wait_for
pixel() { import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1; }
# shellcheck disable=SC2317
core_colour() { test "$(pixel "$power_x" "$power_y" | tr 'A-F' 'a-f')" = "$1"; }

check "the main window appears" wait_for 30 main_window >/dev/null
wid=$(main_window) || finish
check "the page is painted" wait_for 30 grep -q "first paint" "$tmp/program.log"
check "the key's subscription is fetched from the stand-in server" wait_for 30 grep -q 'GET /key' "$tmp/sub-server.log"
sleep 1 # the refreshed subscription reaches the page

# The power button's core sits centred across the window, under the status line.
power_x=190
power_y=175
# The core's ground when off (the dark theme's second surface), then the accent when on.
check "home shows the power button, off" wait_for 15 core_colour '#151c28'
import -window "$wid" "$artifacts/home-off.png"

xdotool mousemove --window "$wid" "$power_x" "$power_y" click 1
check "the click connects through the stand-in core" wait_for 60 grep -q "connected Loopback port=" "$app_log"
check "and a core runs for it" bash -c "pgrep -P $program -x xray >/dev/null"
check "the power button turns to its connected look" wait_for 15 core_colour '#b8ccfa'
sleep 1.5 # the exit address and a tick of the session clock
import -window "$wid" "$artifacts/home-connected.png"

kill -TERM "$program"
wait "$program" 2>/dev/null
cp "$app_log" "$tmp/app.log" 2>/dev/null
finish
