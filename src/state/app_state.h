// The one shared application state, its core records and the connection generation.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/core_process.h"
#include "shell/app.h"
#include "state/guarded.h"
#include "util/profile.h"

namespace korvenal {

// Created once by set-up and registered in the shell's managed state; lives until the
// process ends. data_dir and core_paths never change; the rest sit behind their own mutexes.
struct AppState {
  std::filesystem::path data_dir;
  CorePaths core_paths;
  Guarded<Profile> profile;
  Guarded<std::optional<CoreProcess>> core_process;  // none when disconnected
  Guarded<std::optional<std::string>> session;       // the service session, when signed in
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
