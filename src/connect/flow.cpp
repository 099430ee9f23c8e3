/*
 * Tries servers one after another until a core both starts and passes its connectivity probe.
 * connect_flow reads the settings once, gets an ordered list from candidates_for, then for each
 * candidate empties the slot, starts a core, stores it and probes with its local HTTP port. The
 * winning core stays in the slot; a failing one is stopped and its error kept for the end. The
 * generation is compared before each start, on storing and after each probe, so a disconnect
 * during the run ends it with "cancelled".
 */
#include "connect/flow.h"

#include <algorithm>

#include "connect/core_slot.h"
#include "core/ping.h"
#include "core/probe.h"
#include "core/process.h"
#include "util/app_log.h"

namespace korvenal {
namespace {

constexpr std::size_t kMaxAutoCandidates = 4;

CoreStartOptions flow_settings(AppState& state) {
  return state.profile.with(
      [](const Profile& profile) { return core_start_options(profile.settings); });
}

std::vector<Server> stored_servers(AppState& state) {
  return state.profile.with([](const Profile& profile) {
    return profile.sub ? profile.sub->servers : std::vector<Server>{};
  });
}

asio::awaitable<std::expected<std::vector<Server>, std::string>> candidates_for(
    AppState& state, const std::string& location) {
  auto servers = stored_servers(state);
  // Checked before the location, so an empty subscription gives "no_servers" even when a specific
  // id was asked for.
  if (servers.empty()) co_return std::unexpected(std::string("no_servers"));
  if (location == "auto") co_return co_await auto_candidates(std::move(servers));
  const auto chosen = std::find_if(servers.begin(), servers.end(),
                                   [&](const Server& server) { return server.id == location; });
  if (chosen == servers.end()) co_return std::unexpected(std::string("no_server"));
  co_return std::vector<Server>{std::move(*chosen)};
}

std::string final_error(AppState& state, bool tun, std::string last_error) {
  // The prefix is added only in tun mode and only to an error containing "core_exit"; the original
  // text follows it, so the cause is kept.
  if (!tun || last_error.find("core_exit") == std::string::npos) return last_error;
  append_app_log(state.data_dir, "tun failed: " + last_error);
  return "tun_failed: " + last_error;
}

}  // namespace

asio::awaitable<std::expected<std::vector<Server>, std::string>> auto_candidates(
    std::vector<Server> servers) {
  auto results = co_await ping_servers(servers);
  std::stable_sort(results.begin(), results.end(), ping_order);
  std::vector<Server> ordered;
  for (const auto& result : results) {
    // Results are matched back to servers by id; one with an unknown id is dropped.
    const auto server = std::find_if(servers.begin(), servers.end(),
                                     [&](const Server& s) { return s.id == result.id; });
    if (server != servers.end()) ordered.push_back(*server);
  }
  // Being stable, this sort keeps the ping order within each group: b at 40 ms, a at 60 and c at
  // 80, with only a balanced, give a, b, c. The cut to four must follow both sorts, or a
  // better-ranked server could be lost.
  std::stable_sort(ordered.begin(), ordered.end(), candidate_order);
  if (ordered.size() > kMaxAutoCandidates) ordered.resize(kMaxAutoCandidates);
  if (ordered.empty()) co_return std::unexpected(std::string("no_servers"));
  co_return ordered;
}

CoreStartOptions core_start_options(const Settings& settings) {
  const bool tun = settings.mode == "tun";
  return {settings.bypassRu, tun, tun && settings.killSwitch, settings.directApps};
}

void move_avoided_last(std::vector<Server>& candidates, const std::optional<std::string>& avoid) {
  if (!avoid) return;
  // Avoiding a turns a, b, c into b, c, a. A sole candidate stays in the list and is still tried.
  std::stable_partition(candidates.begin(), candidates.end(),
                        [&](const Server& server) { return server.id != *avoid; });
}

// Balancers are looked at first, so such a server gets 20 s in tun mode too; an empty balancers
// array does not count.
std::chrono::milliseconds probe_budget(const Server& server, bool tun) {
  using std::chrono::seconds;
  const auto& config = server.config;
  const auto routing = config.is_object() ? config.find("routing") : config.end();
  if (routing != config.end() && routing->is_object()) {
    const auto balancers = routing->find("balancers");
    if (balancers != routing->end() && balancers->is_array() && !balancers->empty()) {
      return seconds(20);
    }
  }
  return tun ? seconds(10) : seconds(0);
}

asio::awaitable<std::expected<FlowWin, std::string>> connect_flow(
    AppState& state, std::string location, std::optional<std::string> avoid,
    std::uint64_t generation) {
  const CoreStartOptions settings = flow_settings(state);
  auto candidates = co_await candidates_for(state, location);
  if (!candidates) co_return std::unexpected(std::move(candidates.error()));
  move_avoided_last(*candidates, avoid);

  // The list holds at least one server here, so a start or probe error replaces this text before
  // it is used.
  std::string last_error = "no_servers";
  for (const Server& candidate : *candidates) {
    if (!clear_slot_if_current(state, generation)) {
      co_return std::unexpected(std::string("cancelled"));
    }
    auto core = start_core(state.core_paths, candidate, settings);
    if (!core) {
      append_app_log(state.data_dir, "start " + candidate.name + ": " + core.error());
      // The core paths are the same for each candidate, so trying the next one would not help.
      if (core.error() == "core_missing") co_return std::unexpected(std::move(core.error()));
      last_error = std::move(core.error());
      continue;
    }
    // Noted before the core is moved away: both are needed later, when the slot may already hold
    // another core.
    const int pid = core->child.id();
    const std::uint16_t http_port = core->http_port;
    if (!store_core_if_current(state, std::move(*core), generation)) {
      co_return std::unexpected(std::string("cancelled"));
    }
    auto probe = co_await probe_connectivity(probe_budget(candidate, settings.tun), http_port,
                                             check_urls_of(state));
    if (!is_current(generation)) {
      // Normally the teardown that moved the generation took this core; never leave it.
      stop_core_if_held(state, pid);
      co_return std::unexpected(std::string("cancelled"));
    }
    if (probe) co_return FlowWin{candidate, *probe};
    append_app_log(state.data_dir, "check " + candidate.name + ": " + probe.error());
    last_error = std::move(probe.error());
    stop_core_if_held(state, pid);
  }
  co_return std::unexpected(final_error(state, settings.tun, std::move(last_error)));
}

}  // namespace korvenal
