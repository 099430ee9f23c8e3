// The data root and the user as the Linux environment gives them: XDG folders, and bytes that
// need not be UTF-8.
#include <gtest/gtest.h>

#include "launcher/intent.h"
#include "launcher/task.h"
#include "test_env.h"

namespace korvenal {
namespace {

using testing::ScopedEnv;

// The overrides build on one another: each later ScopedEnv changes the environment left by the
// ones above it, so the order of the blocks matters.
TEST(IntentPaths, FollowTheDataRoot) {
  ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(*launch_intent_path(), "/data/com.korvenal.desktop/launch-intent.json");
  EXPECT_EQ(*taken_intent_path(), "/data/com.korvenal.desktop/launch-intent.taken.json");
  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", "/home/anna");
  EXPECT_EQ(*launch_intent_path(),
            "/home/anna/.local/share/com.korvenal.desktop/launch-intent.json");
  // A relative XDG_DATA_HOME counts as unset, so the path still comes from the HOME set above.
  ScopedEnv relative_data("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(*taken_intent_path(),
            "/home/anna/.local/share/com.korvenal.desktop/launch-intent.taken.json");
  // With a relative data folder and no HOME nothing is left to build on, and both paths are empty
  // optionals.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(launch_intent_path().has_value());
  EXPECT_FALSE(taken_intent_path().has_value());
}

// The two variables fail differently. A domain that is missing or not UTF-8 is left out, so
// "bad\xff" with anna gives plain anna, but a name in either state is an error.
TEST(TaskUser, FollowsDomainAndName) {
  struct Case {
    std::optional<std::string> domain, name;
    std::expected<std::string, std::string> user;
  };
  const Case cases[] = {
      {"HOME", "anna", "HOME\\anna"},
      {std::nullopt, "anna", "anna"},
      {"HOME", std::nullopt, std::unexpected(std::string("no user"))},
      {"HOME", "bad\xff", std::unexpected(std::string("no user"))},
      {"bad\xff", "anna", "anna"},
  };
  for (const auto& c : cases) {
    ScopedEnv domain("USERDOMAIN", c.domain);
    ScopedEnv name("USERNAME", c.name);
    EXPECT_EQ(task_user(), c.user) << c.name.value_or("(unset)");
  }
}

}  // namespace
}  // namespace korvenal
