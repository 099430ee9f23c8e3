#include "launcher/system.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace korvenal {
namespace {

// The elevated relaunch starts pkexec through the same spawn as this.
TEST(RunProgramQuietly, TheProgramInheritsNoDescriptorOfOurs) {
  const testing::InheritableListener listener;
  EXPECT_TRUE(run_program_quietly("sh", {"-c", testing::descriptor_absent_command(listener.fd())}));
  EXPECT_FALSE(run_program_quietly("sh", {"-c", "exit 3"}));
}

}  // namespace
}  // namespace korvenal
