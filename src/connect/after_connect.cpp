#include "connect/after_connect.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "connect/core_slot.h"
#include "connect/teardown.h"
#include "core/exit_ip.h"
#include "state/events.h"
#include "state/proxy_record.h"
#include "state/tray.h"
#include "util/app_log.h"

namespace korvenal {
namespace {

constexpr std::uint32_t kProxyOn = kProxyTypeDirect | kProxyTypeProxy;

// A copy of the fields the later steps need, so they can run without holding on to the core slot.
struct RunningCore {
  std::uint16_t http_port = 0;
  bool tun = false;
};

std::optional<RunningCore> running_core(AppState& state, std::uint64_t generation) {
  return state.core_process.with(
      [&](const std::optional<CoreProcess>& slot) -> std::optional<RunningCore> {
        if (!slot || !is_current(generation)) return std::nullopt;
        return RunningCore{slot->http_port, slot->tun};
      });
}

// Points the system proxy at the core only while its connection lasts, so a stale step
// never redirects the machine to another connect's core. None: the connection has ended.
std::optional<std::expected<std::uint32_t, std::string>> apply_proxy_if_current(
    AppState& state, SystemProxyBackend& proxy, const std::string& address,
    std::uint64_t generation) {
  return state.core_process.with([&](const std::optional<CoreProcess>& slot)
                                     -> std::optional<std::expected<std::uint32_t, std::string>> {
    if (!slot || !is_current(generation)) return std::nullopt;
    // Without a record of the user's setting it could never be given back.
    if (auto recorded = record_user_proxy(state.data_dir); !recorded) {
      return std::unexpected("cannot record the user's proxy setting: " + recorded.error());
    }
    return apply_system_proxy(proxy, kProxyOn, address);
  });
}

// A connection that a teardown ended meanwhile (a disconnect during the read-back, which gave
// the user's setting back) was cancelled; the setting failed only while it lasts.
std::unexpected<std::string> proxy_failure(shell::App& app, AppState& state,
                                           const std::string& detail, std::uint64_t generation) {
  const bool failed = while_current(
      state, generation, [&] { append_app_log(state.data_dir, "sysproxy failed: " + detail); });
  if (!failed) return std::unexpected(std::string("cancelled"));
  teardown_connection(app, state);
  return std::unexpected("sysproxy: " + detail);
}

// The "connected" line of proxy mode once the system proxy points at the core, or the step's
// answer when it cannot go on.
std::expected<std::string, std::string> point_proxy_at_core(
    shell::App& app, AppState& state, SystemProxyBackend& proxy, const Server& server,
    std::uint16_t http_port, const std::string& ms, std::uint64_t generation) {
  const std::string address = "127.0.0.1:" + std::to_string(http_port);
  const auto applied = apply_proxy_if_current(state, proxy, address, generation);
  if (!applied) return std::unexpected(std::string("cancelled"));
  if (!*applied) return proxy_failure(app, state, applied->error(), generation);
  const auto status = proxy_readback_status(proxy.query_lan_proxy(), address, **applied);
  if (!status) return proxy_failure(app, state, status.error(), generation);
  return "connected " + server.name + " port=" + std::to_string(http_port) + " " + ms +
         " sysproxy: " + *status;
}

// The "connected" line, the tray and "conn" true only while the connection lasts: a teardown
// after this sends false after it.
bool announce_if_current(shell::App& app, AppState& state, std::uint64_t generation,
                         const std::string& connected_line) {
  return state.core_process.with([&](const std::optional<CoreProcess>& slot) {
    if (!slot || !is_current(generation)) return false;
    append_app_log(state.data_dir, connected_line);
    refresh_tray(app, true, generation);
    (void)emit_conn(app, true);
    return true;
  });
}

// Runs detached and outlives the after_connect call, so everything but app is taken by value; app
// must outlive the lookup. A lookup that finds nothing sends no event.
asio::awaitable<void> announce_exit_address(shell::App& app, std::filesystem::path data_dir,
                                            bool tun, std::uint16_t http_port,
                                            std::uint64_t generation,
                                            std::vector<std::string> services) {
  auto found = co_await exit_ip_lookup(std::move(data_dir), tun, http_port, generation,
                                       connect_generation, std::move(services));
  if (found) (void)emit_json(app, "exit-ip", exit_ip_payload(*found));
}

}  // namespace

std::expected<std::string, std::string> proxy_readback_status(
    const std::optional<SystemProxySetting>& read, std::string_view address,
    std::uint32_t ras_entries) {
  if (!read) return "applied (readback unavailable)";
  const std::string values = "flags=" + std::to_string(read->flags) + " server=" + read->server;
  if ((read->flags & kProxyTypeProxy) == 0 || read->server != address) {
    return std::unexpected("proxy did not apply: " + values);
  }
  return values + " ras=" + std::to_string(ras_entries);
}

std::expected<void, std::string> after_connect(shell::App& app, AppState& state,
                                               const Server& server, std::uint64_t latency_ms,
                                               std::uint64_t generation,
                                               SystemProxyBackend& proxy) {
  const auto core = running_core(state, generation);
  if (!core) return std::unexpected(std::string("cancelled"));
  const std::string ms = std::to_string(latency_ms) + "ms";
  const auto connected_line =
      core->tun ? std::expected<std::string, std::string>("connected " + server.name + " tun " + ms)
                : point_proxy_at_core(app, state, proxy, server, core->http_port, ms, generation);
  if (!connected_line) return std::unexpected(connected_line.error());
  if (!announce_if_current(app, state, generation, *connected_line)) {
    return std::unexpected(std::string("cancelled"));
  }
  asio::co_spawn(app.runtime(),
                 announce_exit_address(app, state.data_dir, core->tun, core->http_port, generation,
                                       ip_services_of(state)),
                 asio::detached);
  return {};
}

}  // namespace korvenal
