#include "lib/connect_commands.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "connect/after_connect.h"
#include "connect/core_slot.h"
#include "connect/flow.h"
#include "connect/monitor.h"
#include "connect/teardown.h"
#include "launcher/system.h"
#include "launcher/task.h"
#include "lib/app_events.h"
#include "state/proxy_record.h"
#include "util/app_log.h"

namespace korvenal {

std::string relaunch_elevated_to_connect(shell::App& app, AppState& state) {
  append_app_log(state.data_dir, "tun: restarting as administrator");
  if (!relaunch_via_task({"--connect", "--wait"})) {
    if (auto runas = relaunch_with_runas(); !runas) return runas.error();
  }
  // Normally the command's own teardown has given the setting back already.
  (void)restore_recorded_proxy(state.data_dir);
  exit_app(app, 0);
  return "relaunching";
}

namespace {

bool tun_mode(AppState& state) {
  return state.profile.with([](const Profile& profile) { return profile.settings.mode == "tun"; });
}

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> connect_after_teardown(
    shell::App& app, AppState& state, std::string location, std::uint64_t generation) {
  // Overtaken before the task began (a disconnect sent right after): not even a relaunch.
  if (!is_current(generation)) co_return std::unexpected(std::string("cancelled"));
  if (tun_mode(state) && !is_elevated()) {
    co_return std::unexpected(relaunch_elevated_to_connect(app, state));
  }
  auto won = co_await connect_flow(state, std::move(location), std::nullopt, generation);
  if (!won) co_return std::unexpected(std::move(won.error()));
  if (auto finished = after_connect(app, state, won->server, won->latency_ms, generation);
      !finished) {
    co_return std::unexpected(std::move(finished.error()));
  }
  asio::co_spawn(app.runtime(), connection_monitor(app, generation), asio::detached);
  co_return nlohmann::ordered_json{{"latency", won->latency_ms}, {"serverId", won->server.id}};
}

}  // namespace

// Not a coroutine: the teardown takes effect before the caller goes on.
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> connect_command(
    shell::App& app, AppState& state, std::string location) {
  const std::uint64_t generation = teardown_connection(app, state);
  return connect_after_teardown(app, state, std::move(location), generation);
}

}  // namespace korvenal
