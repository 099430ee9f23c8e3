// Whether traffic flows through a running core: a connectivity check through its HTTP inbound.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace korvenal {

// The build's two check addresses, in order.
std::vector<std::string> default_connectivity_checks();

// Latency in ms of the first check answered below 500; passes repeat 700 ms apart until one
// ends after the budget. Fails with "server_unreachable: <last error>".
asio::awaitable<std::expected<std::uint64_t, std::string>> probe_connectivity(
    std::chrono::milliseconds budget, std::uint16_t http_port,
    std::vector<std::string> check_urls = default_connectivity_checks());

}  // namespace korvenal
