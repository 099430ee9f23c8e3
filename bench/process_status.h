// Figures of the running benchmark process, read from /proc/self/status.
#pragma once

#include <fstream>
#include <string>

namespace korvenal::bench {

// A numeric field such as "Threads" or "VmHWM" (in KiB); 0 when absent.
inline long status_field(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == name + ":") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

}  // namespace korvenal::bench
