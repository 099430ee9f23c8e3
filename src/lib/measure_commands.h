// The measurement commands: latency of every stored server and the running core's traffic.
#pragma once

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "state/app_state.h"

namespace korvenal {

// [["s0",87],["s1",null]] in the order of the stored servers; "[]" without a subscription.
asio::awaitable<nlohmann::ordered_json> ping_command(AppState& state);

// {"up":...,"down":...}; zeros without a running core or readable statistics.
asio::awaitable<nlohmann::ordered_json> traffic_command(AppState& state);

}  // namespace korvenal
