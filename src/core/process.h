// Starting and stopping the proxy core as a hidden child process, and its log.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/core_process.h"
#include "util/profile.h"

namespace korvenal {

inline constexpr const char* kCoreLogFileName = "xray.log";
inline constexpr const char* kStaleConfigFileName = "config.json";
inline constexpr const char* kAssetEnvironmentVariable = "XRAY_LOCATION_ASSET";

struct CoreStartOptions {
  bool bypass_ru = true;
  bool tun = false;
  bool kill_switch = false;  // the connect flow passes the setting only in tun mode
  std::vector<std::string> direct_apps{};
};

// Starts the core for the server with its configuration on standard input and waits up to
// about 5.3 s for its HTTP port. Errors: "core_missing", an OS error text, "core_spawn: ...",
// "core_stdin: ...", "core_exit: <log tail>", "core_timeout: <log tail>", or the refusal of
// build_core_config. Blocks the calling thread.
std::expected<CoreProcess, std::string> start_core(const CorePaths& paths, const Server& server,
                                                   const CoreStartOptions& options);

// Kills the core and returns once it has ended; consumes the record.
void stop_core(CoreProcess core);

// Whether the core has ended; an inquiry that fails counts as still running.
bool core_exited(CoreProcess& core);

// The last 6 lines of a UTF-8 text file joined by line feeds; empty when unreadable.
std::string core_log_tail(const std::filesystem::path& file);

// A local TCP port that is free right now (bound on 127.0.0.1 port 0, then released).
std::expected<std::uint16_t, std::string> free_local_port();

using PortSource = std::function<std::expected<std::uint16_t, std::string>()>;

// The core's HTTP, SOCKS and metrics ports, in that order, all different: a port released
// one moment may be handed out again the next, and the core must bind all three, so a
// repeat is asked for again (a few times at most). A failure of the source ends it.
std::expected<std::array<std::uint16_t, 3>, std::string> take_core_ports(
    const PortSource& take_port = free_local_port);

}  // namespace korvenal
