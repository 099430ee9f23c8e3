// A real child process standing in for the proxy core's, so stopping it really ends one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <filesystem>

#include "os/process.h"

namespace korvenal::testing {

// A program that waits as many seconds as its argument says.
inline std::filesystem::path sleeper_program() {
  return "/bin/sleep";
}

// Its output goes nowhere, so a test runner reading ours never waits for it.
inline os::Process spawn_sleeper() {
  char sleep[] = "sleep", seconds[] = "60";
  char* argv[] = {sleep, seconds, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, "sleep", &actions, nullptr, argv, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return {};
  return os::Process(pid, -1);
}

// The process has ended and been reaped.
inline bool process_gone(int pid) {
  return ::kill(pid, 0) != 0;
}

}  // namespace korvenal::testing
