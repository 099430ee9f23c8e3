// The measurement commands: latency of every stored server and the running core's traffic.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "state/app_state.h"

namespace korvenal {

// [["s0",87],["s1",null]] in the order of the stored servers; "[]" without a subscription.
asio::awaitable<std::string> ping_command(AppState& state);

// {"up":...,"down":...}; zeros without a running core or readable statistics.
std::string traffic_command(AppState& state);

}  // namespace korvenal
