#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "shell/process.h"
#include "test_env.h"

extern char** environ;

namespace korvenal::shell {
namespace {

constexpr const char* kHelperSwitch = "KORVENAL_RESTART_HELPER";
constexpr const char* kProbedDescriptor = "KORVENAL_RESTART_PROBED_FD";

// The image that the helper's restart starts answers only whether it still holds the
// descriptor (exit 0: it does not), before any test runs.
const bool kRestartedImage = [] {
  const char* fd = std::getenv(kProbedDescriptor);
  if (fd != nullptr) std::_Exit(::fcntl(std::atoi(fd), F_GETFD) == -1 ? 0 : 1);
  return false;
}();

// Run by the test below in a process of its own: restarts with a listener open.
TEST(Restart, HelperRestartingWithAListenerOpen) {
  if (std::getenv(kHelperSwitch) == nullptr) {
    GTEST_SKIP() << "runs only as the helper of TheNewImageInheritsNoDescriptorOfOurs";
  }
  const testing::InheritableListener listener;
  ::setenv(kProbedDescriptor, std::to_string(listener.fd()).c_str(), 1);
  exec_self();
  FAIL() << "the restart did not happen";
}

TEST(Restart, TheNewImageInheritsNoDescriptorOfOurs) {
  const testing::ScopedEnv helper(kHelperSwitch, "1");
  std::string exe = current_exe();
  std::string filter = "--gtest_filter=Restart.HelperRestartingWithAListenerOpen";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the restarted image still held the listener";
}

}  // namespace
}  // namespace korvenal::shell
