// Finishing a connect or reconnect: the system proxy pointed at the core (proxy mode), the
// "connected" line, the tray and "conn" true, and the exit-address lookup.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "shell/app.h"
#include "state/app_state.h"
#include "sysproxy/system_proxy.h"
#include "util/profile.h"

namespace korvenal {

// Errors: "cancelled" once the connection of that generation has ended (nothing is
// changed), or "sysproxy: " and the detail (the connection has been torn down). The proxy is
// set and read back through the given backend.
std::expected<void, std::string> after_connect(
    shell::App& app, AppState& state, const Server& server, std::uint64_t latency_ms,
    std::uint64_t generation, SystemProxyBackend& proxy = platform_proxy_backend());

// The status text of the "connected" line for a read-back setting, or the
// "proxy did not apply: ..." detail when the setting is not ours.
std::expected<std::string, std::string> proxy_readback_status(
    const std::optional<SystemProxySetting>& read, std::string_view address,
    std::uint32_t ras_entries);

}  // namespace korvenal
