// A real child process standing in for the proxy core's, so stopping it really ends one.
#pragma once

#include <signal.h>
#include <spawn.h>

#include "os/process.h"

namespace korvenal::testing {

inline os::Process spawn_sleeper() {
  char sleep[] = "sleep", seconds[] = "60";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, nullptr) != 0) return {};
  return os::Process(pid, -1);
}

// The process has ended and been reaped.
inline bool process_gone(int pid) {
  return ::kill(pid, 0) != 0;
}

}  // namespace korvenal::testing
