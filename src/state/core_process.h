// The proxy core's located files and the record of a running core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace korvenal {

inline constexpr const char* kCoreExecutableName = "xray";

struct CorePaths {
  std::filesystem::path core_exe;   // need not exist
  std::filesystem::path asset_dir;  // folder of "geoip.dat" and "geosite.dat"
  std::filesystem::path log_dir;    // folder of "app.log" and "xray.log": the data folder
};

// The core's child process as the state sees it; whoever takes it out of the state stops it.
class RunningCore {
 public:
  virtual ~RunningCore() = default;
  // Ends the process and returns once it has ended.
  virtual void stop() = 0;
};

// A running core: one holder at a time, moved into AppState by the connect flow and out
// again by whoever stops it.
struct CoreProcess {
  std::unique_ptr<RunningCore> child;
  std::string server_id;
  std::uint64_t started = 0;  // Unix ms at which the HTTP port first accepted a connection
  std::uint16_t http_port = 0;
  std::uint16_t metrics_port = 0;
  bool tun = false;
};

// Stops the core and waits for it; consumes the record.
void stop_core_process(CoreProcess core);

}  // namespace korvenal
