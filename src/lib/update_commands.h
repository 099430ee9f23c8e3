// The update commands: the offer check and the download, install and restart.
#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "shell/app.h"
#include "state/app_state.h"

namespace korvenal {

inline constexpr const char* kUpdateRunningError = "update already running";

// null, or {"notes": text or null, "version": text}; or the updater's error text.
asio::awaitable<std::expected<shell::Answer, std::string>> check_update_command(shell::App& app);

// Downloads and verifies the offered package, tears the connection down (leaving the
// reconnect marker when a core ran), installs it and restarts the program. None: it
// succeeded and the program restarts, so nothing is answered. Otherwise "no_update", the
// updater's error text, or `kUpdateRunningError` while another install runs.
asio::awaitable<std::optional<std::expected<shell::Answer, std::string>>> install_update_command(
    shell::App& app, AppState& state);

}  // namespace korvenal
