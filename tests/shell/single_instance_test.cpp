/*
 * Checks the claim on an instance name within one process: the first claim returns a listener, a
 * later one hands its arguments to that listener and gets none. The listener's lifetime holds the
 * name.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

namespace korvenal::shell {
namespace {

// The process id keeps parallel test runs from claiming each other's names.
std::string unique_name(const char* what) {
  return std::string("korvenal-test.") + what + "." + std::to_string(getpid());
}

TEST(SingleInstance, FirstStartListensAndASecondHandsOver) {
  auto name = unique_name("handover");
  auto first = claim_instance(name, {{"/k"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());

  Handover second_start{{"/k", "korvenal://add/x"}, "/work"};
  // Runs on a thread of its own so that accept() can take the hand-over here meanwhile.
  auto second = std::async(std::launch::async, [&] { return claim_instance(name, second_start); });
  auto got = (*first)->accept();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->args, second_start.args);
  EXPECT_EQ(got->cwd, "/work");

  auto handed = second.get();
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_FALSE(handed->has_value());  // the second start ends
}

TEST(SingleInstance, NameIsFreeAgainWhenTheListenerCloses) {
  auto name = unique_name("reuse");
  {
    auto first = claim_instance(name, {{"/k"}, "/"});
    ASSERT_TRUE(first && first->has_value());
  }
  auto again = claim_instance(name, {{"/k"}, "/"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->has_value());
}

}  // namespace
}  // namespace korvenal::shell
