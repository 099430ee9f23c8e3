// Watching a connection until its generation ends: the core's life at every tick, a probe
// every few ticks, a reconnect (the failing server tried last) and, as a last resort, the
// previous server's core started again.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>

#include "shell/app.h"

namespace korvenal {

// Started detached by a successful connect; ends by itself. Reports through "core-state".
asio::awaitable<void> connection_monitor(shell::App& app, std::uint64_t generation);

}  // namespace korvenal
