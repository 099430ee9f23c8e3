#include "connect/monitor.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "connect/after_connect.h"
#include "connect/core_slot.h"
#include "connect/flow.h"
#include "connect/teardown.h"
#include "core/probe.h"
#include "core/process.h"
#include "state/events.h"
#include "util/app_log.h"

namespace korvenal {
namespace {

// State carried from tick to tick. failures counts failed probes in a row, and threshold is how
// many of them bring a reconnect; it changes with how the running core was brought up.
struct Monitor {
  shell::App& app;
  std::uint64_t generation;
  std::string server_id{};
  std::uint32_t checks = 0;
  std::uint32_t failures = 0;
  std::uint32_t threshold = 2;
  bool exited = false;
  std::string reason{};
};

// A copy of what check needs, so the slot lock is free again before the probe's wait.
struct CoreLook {
  bool exited = false;
  std::uint16_t http_port = 0;
  std::string server_id;
};

// Sent only while the generation lasts, so a connection that has ended tells nothing more
// after its teardown's "conn" false.
void send_core_state(shell::App& app, AppState& state, std::uint64_t generation,
                     const char* connection_state,
                     const std::optional<std::string>& server_id = std::nullopt) {
  nlohmann::json payload = {{"state", connection_state}};
  if (server_id) payload["serverId"] = *server_id;
  while_current(state, generation, [&] { (void)emit_json(app, "core-state", payload); });
}

std::optional<CoreLook> look_at_core(AppState& state) {
  return state.core_process.with([](std::optional<CoreProcess>& slot) -> std::optional<CoreLook> {
    if (!slot) return std::nullopt;
    return CoreLook{core_exited(*slot), slot->http_port, slot->server_id};
  });
}

std::optional<Server> subscription_server(const Profile& profile, const std::string& id) {
  if (!profile.sub) return std::nullopt;
  for (const auto& server : profile.sub->servers) {
    if (server.id == id) return server;
  }
  return std::nullopt;
}

// The previous server's core, started with the current settings; none when it cannot be.
std::optional<std::pair<Server, CoreProcess>> restart_previous(AppState& state,
                                                               const std::string& id) {
  // One copy keeps the server and the settings from the same moment and frees the profile lock
  // before the core starts.
  const Profile profile = state.profile.copy();
  auto server = subscription_server(profile, id);
  if (!server) return std::nullopt;
  auto core = start_core(state.core_paths, *server, core_start_options(profile.settings));
  if (!core) return std::nullopt;
  return std::pair{std::move(*server), std::move(*core)};
}

// Gives false when the monitor ends.
bool fall_back_to_previous(Monitor& monitor, AppState& state, const std::string& error) {
  append_app_log(state.data_dir, "monitor: reconnect failed: " + error);
  auto restarted = restart_previous(state, monitor.server_id);
  if (!is_current(monitor.generation)) {
    if (restarted) stop_core(std::move(restarted->second));
    return false;
  }
  if (!restarted) {
    append_app_log(state.data_dir, "monitor: core cannot start, disconnected");
    const std::uint64_t ended = teardown_connection(monitor.app, state);
    send_core_state(monitor.app, state, ended, "lost");
    return false;
  }
  const Server server = std::move(restarted->first);
  if (!store_core_if_current(state, std::move(restarted->second), monitor.generation)) {
    return false;
  }
  monitor.threshold = state.connect_options.degraded_threshold;
  if (after_connect(monitor.app, state, server, 0, monitor.generation)) {
    send_core_state(monitor.app, state, monitor.generation, "degraded", server.id);
  }
  return true;
}

// Gives false when the monitor ends.
asio::awaitable<bool> reconnect(Monitor& monitor, AppState& state) {
  append_app_log(state.data_dir, "monitor: " + monitor.reason + ", reconnecting");
  send_core_state(monitor.app, state, monitor.generation, "reconnecting");
  auto location = state.profile.with([](const Profile& profile) { return profile.location; });
  auto won =
      co_await connect_flow(state, std::move(location), monitor.server_id, monitor.generation);
  if (won) {
    monitor.threshold = state.connect_options.failure_threshold;
    if (after_connect(monitor.app, state, won->server, won->latency_ms, monitor.generation)) {
      send_core_state(monitor.app, state, monitor.generation, "on", won->server.id);
    }
    co_return true;
  }
  if (won.error() == "cancelled") co_return false;
  co_return fall_back_to_previous(monitor, state, won.error());
}

// One check; gives false when the monitor ends.
asio::awaitable<bool> check(Monitor& monitor, AppState& state) {
  const auto core = look_at_core(state);
  if (!core) co_return false;
  monitor.server_id = core->server_id;
  ++monitor.checks;
  monitor.exited = core->exited;
  if (monitor.exited) {
    monitor.failures = 0;
    monitor.reason = "core exited: " + core_log_tail(state.core_paths.log_dir / kCoreLogFileName);
    co_return co_await reconnect(monitor, state);
  }
  if (monitor.checks % state.connect_options.probe_every != 0) co_return true;
  const auto probe = co_await probe_connectivity(std::chrono::milliseconds(0), core->http_port,
                                                 check_urls_of(state));
  if (probe) {
    monitor.failures = 0;
    monitor.threshold = state.connect_options.failure_threshold;
    co_return true;
  }
  ++monitor.failures;
  if (monitor.failures < monitor.threshold || !is_current(monitor.generation)) co_return true;
  monitor.failures = 0;
  monitor.reason = "no traffic through the tunnel";
  co_return co_await reconnect(monitor, state);
}

}  // namespace

asio::awaitable<void> connection_monitor(shell::App& app, std::uint64_t generation) {
  const auto executor = co_await asio::this_coro::executor;
  const auto& options = managed_app_state(app).connect_options;
  Monitor monitor{.app = app, .generation = generation, .threshold = options.failure_threshold};
  for (;;) {
    // The timer is made anew after each check, so checks do not overlap and a long reconnect
    // leaves no missed ticks to catch up on.
    asio::steady_timer tick(executor, options.monitor_tick);
    co_await tick.async_wait(asio::use_awaitable);
    if (!is_current(generation)) co_return;
    if (!co_await check(monitor, managed_app_state(app))) co_return;
  }
}

}  // namespace korvenal
