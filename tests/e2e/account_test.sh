#!/usr/bin/env bash
# An e-mail sign-in from the real window on a private X server with a window manager, a private
# session bus with its own Secret Service and a temporary home, against the host's loopback
# service: the address and code typed, the account screen, the session stored only in the
# Secret Service, the report copied to the X clipboard, the traffic poll pausing while the
# window is hidden, then the log-out removing the session.
#   account_test.sh <connect host> <artifact folder>
set -uo pipefail
# shellcheck disable=SC2317 # the helpers below run through check and wait_for
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
artifacts=$2
mkdir -p "$artifacts"

# shellcheck source=harness.sh
source "$here/harness.sh"
# shellcheck source=page.sh
source "$here/page.sh"
private_home
export GSETTINGS_BACKEND=keyfile
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
data=$XDG_DATA_HOME/com.korvenal.desktop
session=e2e-session-5b1f0c9a77  # what the host's service hands out for the code 123456

private_display
private_bus
private_secret_service
window_manager

start_host "$tmp/host.log" "$exe"
check "the main window appears" wait_for 60 main_window >/dev/null
wid=$(main_window) || finish
check "the page is painted" wait_for 60 grep -q "first paint" "$tmp/host.log"
check "the page takes scripts" wait_for 60 page_true 'true'
check "a first start shows the welcome" wait_for 30 page_shows 'Войти в аккаунт Korvenal'

# The sign-in, typed as a user would.
press 'Войти в аккаунт Korvenal'
check "the log-in screen offers the e-mail" wait_for 30 page_shows 'По почте'
press 'По почте'
check "the e-mail screen opens" wait_for 30 page_true "!!document.querySelector('input[type=email]')"
press 'input[type=email]'
xdotool type --delay 40 'e2e@example.com'
xdotool key Return
check "the service is asked for a code" wait_for 30 grep -q '^service: POST /auth/email/start' "$tmp/host.log"
check "the code screen opens with its field focused" \
  wait_for 30 page_true "document.activeElement?.autocomplete === 'one-time-code'"
xdotool type --delay 40 '123456'
check "six digits send the code" wait_for 30 grep -q '^service: POST /auth/email/verify' "$tmp/host.log"
check "the account is read with the new session" wait_for 30 grep -q '^service: GET /me signed in' "$tmp/host.log"
check "the sign-in ends on home with the account's key" wait_for 60 page_true "!!document.querySelector('button.power')"
press 'Аккаунт'
check "the account screen shows the address" wait_for 30 page_shows 'e2e@example.com'
check "signed in by e-mail" page_shows 'Вход по почте'
sleep 0.5
import -window "$wid" "$artifacts/account-signed-in.png"
lookup() { secret-tool lookup service Korvenal account session; }
check "the session is in the Secret Service" test "$(lookup)" = "$session"
never_in() { ! grep -rqF "$session" "$1"; }
never_in_files() { never_in "$data"; }
check "and in no file of the program" never_in_files

# The report row copies the report; the X clipboard holds it while the program runs.
press 'Настройки'
check "the settings screen offers the report" wait_for 30 page_shows 'Скопировать отчёт для поддержки'
press 'Скопировать отчёт для поддержки'
check "the row says the report is copied" wait_for 30 page_shows 'Отчёт скопирован'
import -window "$wid" "$artifacts/account-report-copied.png"
timeout 10 xclip -o -selection clipboard >"$tmp/clipboard" 2>"$tmp/xclip.log"
first_line=$(page "window.__KORVENAL__.invoke('report').then((t) => t.split('\\n')[0])")
check "the clipboard starts with the report's first line" \
  test "$(head -n 1 "$tmp/clipboard" | jq -Rc '{ok: .}')" = "$first_line"
check "which names the program and its version" grep -q '^Korvenal [^ ]* | ' "$tmp/clipboard"
check "the report holds more than its first line" test "$(wc -l <"$tmp/clipboard")" -ge 2
check "and no session" never_in "$tmp/clipboard"

# Connected, the page polls the traffic every second while shown, never while hidden.
press 'Главная'
check "home is back" wait_for 30 page_true "!!document.querySelector('button.power')"
press 'button.power'
check "the power button connects" wait_for 60 page_true "!!document.querySelector('button.power.is-on')"
import -window "$wid" "$artifacts/account-connected.png"
traffic_calls() { grep -c 'invoke traffic' "$tmp/host.log"; }
more_traffic_than() { (($(traffic_calls) > $1)); }
check "the traffic is polled while shown" wait_for 30 more_traffic_than "$(traffic_calls)"
xdotool mousemove --window "$wid" $(($(geometry "$wid" Width) - 23)) 20 click 1
check "the hide button hides the window" wait_for 10 bash -c "! xwininfo -id $wid | grep -q IsViewable"
check "the page sees itself hidden" wait_for 30 page_true "document.visibilityState === 'hidden'"
sleep 1.5  # a poll already under way may still land
hidden_calls=$(traffic_calls)
sleep 5
check "no traffic is asked for while hidden" test "$(traffic_calls)" = "$hidden_calls"
timeout 60 "$exe" </dev/null >"$tmp/second.log" 2>&1
check "a second start shows the window again" wait_for 10 bash -c "xwininfo -id $wid | grep -q IsViewable"
check "the page sees itself shown" wait_for 30 page_true "document.visibilityState === 'visible'"
check "the traffic poll resumes" wait_for 30 more_traffic_than "$hidden_calls"

# The log-out ends the session at the service and here.
press 'Аккаунт'
check "the account screen offers the log-out" wait_for 30 page_shows 'Выйти из аккаунта'
press 'Выйти из аккаунта'
check "the log-out goes back to the welcome" wait_for 60 page_shows 'Войти в аккаунт Korvenal'
check "the service is told with the session" grep -q '^service: POST /auth/logout signed in' "$tmp/host.log"
check "the session is gone from the Secret Service" bash -c "! secret-tool lookup service Korvenal account session"
check "and was never in a file of the program" never_in_files
check "nor in the log of the host" never_in "$tmp/host.log"

kill -TERM "$host_pid"
cp "$data/app.log" "$tmp/app.log" 2>/dev/null
finish
