// Bytes through the tunnel since the core started, from the core's own statistics.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvenal {

struct Traffic {
  std::uint64_t up = 0;
  std::uint64_t down = 0;

  bool operator==(const Traffic&) const = default;
};

// Sums "uplink" and "downlink" over stats.outbound, except "direct", "block" and "metrics".
Traffic traffic_from_stats(std::string_view body);

// GET /debug/vars on the metrics port within 2 s, never through a proxy; zeros without a core
// (no request then) and on every failure.
asio::awaitable<Traffic> read_core_traffic(std::optional<std::uint16_t> metrics_port);

// The `traffic` answer: {"up":1234,"down":56789}.
nlohmann::ordered_json traffic_json(const Traffic& traffic);

}  // namespace korvenal
