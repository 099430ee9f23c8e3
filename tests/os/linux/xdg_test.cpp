/*
 * Checks where xdg_dir() places the data, config, state, cache and runtime folders. The first test
 * feeds a table of made-up environments through a lookup callback, so the real variables stay out
 * of it; the second sets real ones and calls xdg_dir() without a callback. An absolute variable
 * wins, anything else falls back to a folder under HOME, and the runtime folder has no such
 * fallback.
 */
#include "os/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace korvenal::os {
namespace {

using Env = std::map<std::string, std::string>;

struct Case {
  const char* what;
  XdgDir kind;
  Env env;
  std::optional<std::filesystem::path> expected;
};

// Stands in for getenv: nullptr means unset, while an empty value is passed on as "". The pointers
// lead into c.env, which outlives the call.
std::optional<std::filesystem::path> lookup(const Case& c) {
  return xdg_dir(c.kind, [&](const char* name) -> const char* {
    auto it = c.env.find(name);
    return it == c.env.end() ? nullptr : it->second.c_str();
  });
}

TEST(XdgDir, FollowsTheBaseDirectoryRules) {
  // Rows with none cover two cases: no fallback for the runtime folder, and a HOME that is unset
  // or relative.
  const std::optional<std::filesystem::path> none;
  const Case cases[] = {
      {"absolute data home", XdgDir::data, {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d"},
      {"relative data home is ignored",
       XdgDir::data,
       {{"XDG_DATA_HOME", "rel/d"}, {"HOME", "/h"}},
       "/h/.local/share"},
      {"dot-relative data home is ignored",
       XdgDir::data,
       {{"XDG_DATA_HOME", "./d"}, {"HOME", "/h"}},
       "/h/.local/share"},
      {"empty data home is unset",
       XdgDir::data,
       {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
       "/h/.local/share"},
      {"config default", XdgDir::config, {{"HOME", "/h"}}, "/h/.config"},
      {"absolute config home", XdgDir::config, {{"XDG_CONFIG_HOME", "/c"}}, "/c"},
      {"relative config home is ignored",
       XdgDir::config,
       {{"XDG_CONFIG_HOME", "c"}, {"HOME", "/h"}},
       "/h/.config"},
      {"state default", XdgDir::state, {{"HOME", "/h"}}, "/h/.local/state"},
      {"absolute state home", XdgDir::state, {{"XDG_STATE_HOME", "/s"}}, "/s"},
      {"relative state home is ignored",
       XdgDir::state,
       {{"XDG_STATE_HOME", "s"}, {"HOME", "/h"}},
       "/h/.local/state"},
      {"cache default", XdgDir::cache, {{"HOME", "/h"}}, "/h/.cache"},
      {"relative cache home is ignored",
       XdgDir::cache,
       {{"XDG_CACHE_HOME", "x"}, {"HOME", "/h"}},
       "/h/.cache"},
      {"absolute runtime dir", XdgDir::runtime, {{"XDG_RUNTIME_DIR", "/run/u"}}, "/run/u"},
      {"relative runtime dir gives none",
       XdgDir::runtime,
       {{"XDG_RUNTIME_DIR", "run"}, {"HOME", "/h"}},
       none},
      {"runtime dir has no default", XdgDir::runtime, {{"HOME", "/h"}}, none},
      {"relative HOME gives none", XdgDir::data, {{"HOME", "h"}}, none},
      {"unset HOME gives none", XdgDir::config, {}, none},
      {"a variable needs no HOME", XdgDir::cache, {{"XDG_CACHE_HOME", "/x"}}, "/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookup(c), c.expected) << c.what;
  }
}

TEST(XdgDir, ReadsThisProcessEnvironment) {
  const char* home = std::getenv("HOME");
  // Copied because the setenv calls below may invalidate what getenv returned. Later home is only
  // compared with null, never read.
  const std::string saved_home = home ? home : "";
  ASSERT_EQ(setenv("XDG_STATE_HOME", "/tmp/xdg-state-test", 1), 0);
  EXPECT_EQ(xdg_dir(XdgDir::state), std::filesystem::path("/tmp/xdg-state-test"));
  // A relative value counts as unset, so /tmp/xdg-home-test gets .local/state appended.
  ASSERT_EQ(setenv("XDG_STATE_HOME", "relative", 1), 0);
  ASSERT_EQ(setenv("HOME", "/tmp/xdg-home-test", 1), 0);
  EXPECT_EQ(xdg_dir(XdgDir::state), std::filesystem::path("/tmp/xdg-home-test/.local/state"));
  unsetenv("XDG_STATE_HOME");
  // An unset HOME is removed again rather than left empty.
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace korvenal::os
