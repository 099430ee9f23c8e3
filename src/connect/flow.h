// Choosing a server and bringing its core up: the candidates, one core start and one
// connectivity probe each, the first that passes wins.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/process.h"
#include "state/app_state.h"
#include "util/profile.h"

namespace korvenal {

struct FlowWin {
  Server server;
  std::uint64_t latency_ms = 0;
};

// The location is a server id or "auto"; the avoided server, when among the candidates, is
// tried last. Errors: "no_servers", "no_server", "cancelled", "core_missing", the last
// candidate's error, or "tun_failed: " and it. The winner's core is in core_process.
asio::awaitable<std::expected<FlowWin, std::string>> connect_flow(
    AppState& state, std::string location, std::optional<std::string> avoid,
    std::uint64_t generation);

// At most four servers for "auto", fastest first, balanced before the others, "RU" last.
asio::awaitable<std::expected<std::vector<Server>, std::string>> auto_candidates(
    std::vector<Server> servers);

// The avoided server moved to the end; the others keep their order.
void move_avoided_last(std::vector<Server>& candidates, const std::optional<std::string>& avoid);

// The core's options for the settings: the kill switch counts only in "tun" mode.
CoreStartOptions core_start_options(const Settings& settings);

// 20 s for a server with balancers, else 10 s in "tun" mode, else one pass.
std::chrono::milliseconds probe_budget(const Server& server, bool tun);

}  // namespace korvenal
