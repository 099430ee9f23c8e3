// The proxy core's located files and the record of a running core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "build_config.h"
#include "os/process.h"

namespace korvenal {

inline constexpr const char* kCoreExecutableName = build::kCoreExecutableName;

struct CorePaths {
  std::filesystem::path core_exe;   // need not exist
  std::filesystem::path asset_dir;  // folder of "geoip.dat" and "geosite.dat"
  std::filesystem::path log_dir;    // folder of "app.log" and "xray.log": the data folder
};

// A running core: one holder at a time. start_core makes it, the connect flow moves it into
// AppState, and whoever takes it out stops it with stop_core.
struct CoreProcess {
  os::Process child;  // its standard input already closed
  std::string server_id;
  std::uint64_t started = 0;  // Unix ms at which the HTTP port first accepted a connection
  std::uint16_t http_port = 0;
  std::uint16_t metrics_port = 0;
  bool tun = false;
};

}  // namespace korvenal
