// The one shared application state, its core records and the connection generation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core_process.h"
#include "shell/app.h"
#include "state/guarded.h"
#include "util/profile.h"

namespace korvenal {

// Where a connection's checks go and how closely the monitor watches it. Fixed before the
// first connect; tests shorten the times and point the checks at loopback servers.
struct ConnectOptions {
  std::vector<std::string> check_urls;   // empty: the build's connectivity checks
  std::vector<std::string> ip_services;  // empty: the build's IP-information services
  std::chrono::milliseconds monitor_tick{5000};
  std::uint32_t probe_every = 4;         // checks per probe
  std::uint32_t failure_threshold = 2;   // failed probes in a row before a reconnect
  std::uint32_t degraded_threshold = 6;  // the same after a restart on the previous server
};

// Created once by set-up and registered in the shell's managed state; lives until the
// process ends. data_dir and core_paths never change; the rest sit behind their own mutexes.
struct AppState {
  std::filesystem::path data_dir;
  CorePaths core_paths;
  Guarded<Profile> profile;
  Guarded<std::optional<CoreProcess>> core_process;  // none when disconnected
  Guarded<std::optional<std::string>> session;       // the service session, when signed in
  // False while the session held could not be written to the credential store, so it lasts
  // only for this run; changed only under the session lock.
  std::atomic<bool> session_stored{true};
  ConnectOptions connect_options;
};

// Raised by every teardown; long-running connection work keeps the value it started with
// and stops once it changes.
extern std::atomic<std::uint64_t> connect_generation;

// The registered AppState; its absence is a programming error that ends the process.
AppState& managed_app_state(shell::App& app);

// Writes the current profile to "profile.json" in the data folder, replacing the file
// atomically; failures are dropped (the next save tries again).
void save_profile(AppState& state);

}  // namespace korvenal
