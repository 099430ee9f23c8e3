#include "os/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_env.h"

namespace korvenal::os {
namespace {

// Runs the command in /bin/sh through a bare fork and exec, which closes nothing itself.
int exit_code_of_plain_exec(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KeepFromChildren, AMarkedDescriptorIsGoneInAChildEvenAfterAPlainExec) {
  const testing::InheritableListener marked;
  const testing::InheritableListener unmarked;
  ASSERT_TRUE(keep_from_children(marked.fd()).has_value());
  EXPECT_EQ(exit_code_of_plain_exec(testing::descriptor_absent_command(marked.fd())), 0);
  // The check itself sees an inherited descriptor.
  EXPECT_NE(exit_code_of_plain_exec(testing::descriptor_absent_command(unmarked.fd())), 0);
}

TEST(KeepFromChildren, ADescriptorThatIsNotOpenIsAnOsError) {
  const auto result = keep_from_children(1 << 20);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace korvenal::os
