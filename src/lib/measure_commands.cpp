/*
 * Copies what a measurement needs out of the shared state, then awaits it on that copy.
 */
#include "lib/measure_commands.h"

#include "core/ping.h"
#include "core/traffic.h"

namespace korvenal {

asio::awaitable<nlohmann::ordered_json> ping_command(AppState& state) {
  auto servers = state.profile.with([](const Profile& profile) {
    return profile.sub ? profile.sub->servers : std::vector<Server>{};
  });
  co_return ping_results_json(co_await ping_servers(std::move(servers)));
}

asio::awaitable<nlohmann::ordered_json> traffic_command(AppState& state) {
  // Only the port leaves the lock; the core may stop before it is read, and no core gives an empty
  // port.
  const auto port = state.core_process.with([](const std::optional<CoreProcess>& core) {
    return core ? std::optional<std::uint16_t>(core->metrics_port) : std::nullopt;
  });
  co_return traffic_json(co_await read_core_traffic(port));
}

}  // namespace korvenal
