#!/usr/bin/env bash
# An update end to end on a private X server, session bus and home. The program runs from a
# folder of its own, connected through the stand-in core; its page asks for install_update
# from a loopback site whose package, a zip of a newer program folder, is signed here with a
# fresh minisign key. The program must swap the folders, restart from the installed path into
# the new files and, taking the reconnect marker, connect again by itself through the new
# folder's core, with no old core left.
#   update_test.sh <connect host> <stand-in core> <update site> <version> <artifact folder>
# shellcheck disable=SC2317 # the helpers below run through check and wait_for
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host=$1
core_exe=$2
site_exe=$3
version=$4
artifacts=$5
mkdir -p "$artifacts"

# shellcheck source=harness.sh
source "$here/harness.sh"
private_home
export GSETTINGS_BACKEND=keyfile
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
data=$XDG_DATA_HOME/com.korvenal.desktop
app_log=$data/app.log
marker=reconnect-after-update
new_version=$((${version%%.*} + 1)).0.0

# ---- The program's folder as installed, and the newer one as packaged and signed.
program_folder() {  # program_folder <folder> <version>
  mkdir -p "$1"
  cp "$host" "$1/korvenal"
  cp "$core_exe" "$1/xray"
  echo "$2" >"$1/VERSION"
}
installed=$tmp/opt/korvenal
program_folder "$installed" "$version"
program_folder "$tmp/new" "$new_version"
mkdir -p "$tmp/site/desktop"
package=korvenal-$new_version-linux-x86_64.zip
(cd "$tmp/new" && zip -q -1 -r "$tmp/site/desktop/$package" .) || { echo "zip failed"; exit 1; }
if ! minisign -G -W -p "$tmp/key.pub" -s "$tmp/key.sec" >/dev/null </dev/null ||
  ! minisign -S -s "$tmp/key.sec" -m "$tmp/site/desktop/$package" -x "$tmp/package.minisig" \
    -t "timestamp:$(date +%s) file:$package" >/dev/null </dev/null; then
  echo "minisign failed"
  exit 1
fi

"$site_exe" "$tmp/site" >"$tmp/site.out" 2>"$tmp/site.log" &
pids+=($!)
wait_for 10 grep -q '^port ' "$tmp/site.out" || { echo "the update site did not start"; exit 1; }
site=http://127.0.0.1:$(sed -n 's/^port //p' "$tmp/site.out")
signature=$(awk '{ printf "%s\\n", $0 }' "$tmp/package.minisig")
cat >"$tmp/site/desktop/latest.json" <<EOF
{"version": "$new_version", "notes": "A newer build.", "pub_date": "2026-12-01T10:00:00Z",
 "platforms": {"linux-x86_64": {"url": "$site/desktop/$package", "signature": "$signature"}}}
EOF
# The stored key is a subscription URL that the site does not have: its refresh fails quietly
# and the seeded subscription stays, one server on a closed loopback port (dialled only by the
# latency test; the stand-in core forwards directly), with no expiry.
export KORVENAL_E2E_KEY=$site/no-subscription KORVENAL_E2E_UPDATE_ENDPOINT=$site/desktop/latest.json
KORVENAL_E2E_UPDATE_KEY=$(base64 -w 0 "$tmp/key.pub")
export KORVENAL_E2E_UPDATE_KEY

# ---- Display, bus, and a watch on the data folder that sees the marker come and go.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$tmp/display" || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$(cat "$tmp/display")
export DISPLAY
private_bus
mkdir -p "$data"
inotifywait -m -e create -e delete --format '%e %f' "$data" >"$tmp/data-events" \
  2>"$tmp/inotify.log" &
pids+=($!)
wait_for 10 grep -q 'Watches established' "$tmp/inotify.log" ||
  { echo "the data folder watch did not start"; exit 1; }

proxy() { gsettings get "org.gnome.system.proxy$1" "$2"; }
core_of() { pgrep -P "$1" -x xray; }
count_of() { grep -c "$1" "$2" 2>/dev/null; }
logged_port() {  # the port of the nth "connected" line
  sed -n 's/.*connected Loopback port=\([0-9]*\) .*/\1/p' "$app_log" | sed -n "$1p"
}
line_of() { grep -n "$1" "$app_log" | head -n 1 | cut -d: -f1; }
in_order() {  # in_order <line numbers...>: each present and higher than the one before
  local previous=0 line
  for line; do
    [[ -n $line ]] && ((line > previous)) || return 1
    previous=$line
  done
}
running_from() {  # "<pid> <executable>" of each process whose executable was under the folder
  local process exe
  for process in /proc/[0-9]*; do
    exe=$(readlink "$process/exe" 2>/dev/null) || continue
    [[ $exe == "$1"* ]] && echo "${process#/proc/} $exe"
  done
}
inode() { stat -L -c %i "$1" 2>/dev/null; }
runs_from() { test "$(readlink "/proc/$1/exe")" = "$2" && test "$(inode "/proc/$1/exe")" = "$(inode "$2")"; }

# ---- The first run: connect, then the update.
old_inode=$(inode "$installed/korvenal")
KORVENAL_E2E_CONNECT=s0 KORVENAL_E2E_INSTALL_UPDATE=1 "$installed/korvenal" \
  >"$tmp/program.log" 2>&1 &
program=$!
pids+=("$program")

check "the page's connect is answered" wait_for 60 grep -q '^connect answer: ' "$tmp/program.log"
check "with the server" grep -q '^connect answer: {"ok":{"latency":[0-9]*,"serverId":"s0"}}' \
  "$tmp/program.log"
first_port=$(logged_port 1)
check "the first connect is logged with its port" test -n "$first_port"

started_twice() { test "$(count_of ' start v' "$app_log")" -ge 2; }
connected_twice() { test -n "$(logged_port 2)"; }
check "the program starts again" wait_for 150 started_twice
check "and connects by itself again" wait_for 90 connected_twice
second_port=$(logged_port 2)
check "the install was never answered with a failure" \
  bash -c "! grep '^install_update answer' '$tmp/program.log'"
check "the page drove only the first connect" test "$(count_of '^connect answer: ' "$tmp/program.log")" = 1

check "downloading, installing, then the new start, in that order" in_order \
  "$(line_of 'connected Loopback port=')" "$(line_of "update: downloading $new_version")" \
  "$(line_of "update: installing $new_version")" "$(grep -n ' start v' "$app_log" | sed -n 2p | cut -d: -f1)"
check "the marker was written, then taken by the new start" in_order \
  "$(grep -n "^CREATE $marker$" "$tmp/data-events" | head -n 1 | cut -d: -f1)" \
  "$(grep -n "^DELETE $marker$" "$tmp/data-events" | head -n 1 | cut -d: -f1)"
check "and is gone" test ! -e "$data/$marker"

check "the installed folder holds the new package" test "$(cat "$installed/VERSION")" = "$new_version"
check "the program restarted from the installed path into the new files" \
  runs_from "$program" "$installed/korvenal"
check "which are not the old ones" test "$(inode "$installed/korvenal")" != "$old_inode"
check "no staging or old folder is left beside it" \
  bash -c "! ls -d '$installed'.* 2>/dev/null"

second_core=$(core_of "$program")
check "exactly one core runs" test "$(wc -w <<<"$second_core")" = 1
check "it is the new folder's" runs_from "${second_core:-0}" "$installed/xray"
check "nothing else runs from the program's files, old or new" \
  test "$(running_from "$tmp/opt/" | sort)" = "$(printf '%s\n' "$program $installed/korvenal" \
    "${second_core:-0} $installed/xray" | sort)"
check "the desktop proxy is manual" test "$(proxy "" mode)" = "'manual'"
check "its HTTP host is the loopback address" test "$(proxy .http host)" = "'127.0.0.1'"
check "its HTTP port is the new core's" test "$(proxy .http port)" = "${second_port:-none}"
check "the new core answers on that port" bash -c "exec 3<>/dev/tcp/127.0.0.1/${second_port:-1}"

kill -TERM "$program"
cp "$app_log" "$tmp/app.log" 2>/dev/null
finish
