/*
 * Starts a copy of the sleeper program under a name of its own and asks the running_apps command
 * for the list. The copy must appear exactly once, by lower-cased name and full path, in a list
 * sorted by name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "fake_app.h"
#include "lib/dispatch.h"
#include "os/process.h"
#include "sleeper.h"
#include "test_env.h"
#include "util/text.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;

// Needs no state: a bare shell answers it.
TEST(RunningAppsCommand, AnswersNameThenPathForEveryProgram) {
  testing::TempDir dir;
  // The capitals make the lower-casing visible: "Listed-Probe" has to come back as "listed-probe".
  const auto image = dir.path() / ("Listed-Probe" + testing::sleeper_program().extension().string());
  fs::copy_file(testing::sleeper_program(), image);
  auto out = os::create_output_file(dir.path() / "probe.log");
  auto probe = os::spawn_process({image, {"60"}, {}}, *out, *out);
  ASSERT_TRUE(probe.has_value()) << probe.error();

  testing::FakeApp bare;
  std::promise<std::expected<shell::Answer, std::string>> answer;
  shell::Invocation call{"running_apps", shell::Json::object(), "main",
                         [&](std::expected<shell::Answer, std::string> a) { answer.set_value(a); }};
  ASSERT_TRUE(invoke_handler(bare, call));
  // Blocks until the answer is there, so the probe may not be ended before this line.
  const auto apps = answer.get_future().get();
  probe->terminate();
  probe->wait();

  ASSERT_TRUE(apps.has_value()) << apps.error();
  ASSERT_TRUE(apps->is_array());
  // Compared as text, which fixes the member order too.
  const std::string expected =
      shell::Answer{{"name", ascii_lower(image.filename().string())}, {"path", image.string()}}
          .dump();
  int found = 0;
  std::string previous;
  for (const auto& app : *apps) {
    ASSERT_TRUE(app.is_object());
    ASSERT_EQ(app.size(), 2u);
    EXPECT_EQ(app.begin().key(), "name");
    EXPECT_EQ(std::next(app.begin()).key(), "path");
    const std::string name = app["name"];
    // A strict comparison starting from "" rejects repeated names and an empty one.
    EXPECT_LT(previous, name) << "names unique and in byte order";
    previous = name;
    if (app.dump() == expected) ++found;
  }
  EXPECT_EQ(found, 1) << apps->dump();
}

}  // namespace
}  // namespace korvenal
