// The connect command: end what runs, hand "tun" mode to an elevated instance when this one
// lacks the rights, otherwise connect, finish and watch the connection.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/app.h"
#include "state/app_state.h"

namespace korvenal {

// Ends what runs before it returns, on the caller's thread, and gives the task that does the
// rest, so that whatever starts or ends a connection after this call wins over it. The task
// answers {"latency":ms,"serverId":id}, or the flow's, the after-connect step's or the
// elevation branch's error text ("relaunching", "need_admin", "cancelled", ...).
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> connect_command(
    shell::App& app, AppState& state, std::string location);

// Restarts the program elevated to connect there; "relaunching" once an elevated instance
// runs (this one is asked to exit), else the consent step's error.
std::string relaunch_elevated_to_connect(shell::App& app, AppState& state);

}  // namespace korvenal
