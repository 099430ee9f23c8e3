// Latency tests (a bare TCP connection to the server, 2 s at most) and candidate order.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/profile.h"

namespace korvenal {

struct PingResult {
  std::string id;
  std::optional<std::uint64_t> ms;  // none: no answer within 2 s

  bool operator==(const PingResult&) const = default;
};

// Milliseconds until a TCP connection to host:port opened, or none. Names are resolved off
// the runtime's threads; one 2 s deadline covers resolution and every connection attempt.
asio::awaitable<std::optional<std::uint64_t>> tcp_ping(std::string host, std::uint16_t port);

// Tests every server at once on the caller's executor; results in the servers' order.
asio::awaitable<std::vector<PingResult>> ping_servers(std::vector<Server> servers);

// Comparators for stable sorts: fastest first with no answer last; balanced first, then
// servers whose country is exactly "RU" after the others.
bool ping_order(const PingResult& a, const PingResult& b);
bool candidate_order(const Server& a, const Server& b);

// The `ping` answer: [["s0",87],["s1",null]].
nlohmann::ordered_json ping_results_json(const std::vector<PingResult>& results);

}  // namespace korvenal
