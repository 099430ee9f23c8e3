/*
 * Runs copies of this test program as processes on Windows and checks what running_image_paths()
 * and running_apps() report of them. An environment variable makes a copy sleep instead of running
 * tests, and a random tag in the file name picks the copies out of the system's list. Expected and
 * reported paths are both lower-cased before they are compared.
 */
#include "apps/process_list.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>

#include "apps/apps.h"
#include "util/text.h"
#include "windows_test_kit.h"

namespace korvenal {
namespace {

namespace kit = testing::windows;
namespace fs = std::filesystem;

constexpr const char* kSleep = "KORVENAL_CHILD_SLEEP";

// As a child: run until the test ends it.
const bool kChildRun = [] {
  // This initializer runs before main(), so a copy stops here and never starts the tests, which
  // would launch further copies.
  if (kit::environment(kSleep)) Sleep(INFINITE);
  return false;
}();

std::string lower(std::string text) {
  // The unsigned char parameter keeps bytes above 0x7F within the range std::tolower accepts.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A copy of this program run from a folder of the test's under a chosen name.
class RunningCopy {
 public:
  explicit RunningCopy(const fs::path& image) : image_(image) {
    fs::create_directories(image.parent_path());
    fs::copy_file(kit::own_program(), image);
    // Needed only while the child starts, since a process receives its environment at that moment;
    // it must therefore come before the next line.
    const testing::ScopedEnv sleep(kSleep, "1");
    child_.emplace(image, L"");
  }
  bool started() const { return child_->started(); }
  const fs::path& image() const { return image_; }

 private:
  fs::path image_;
  // Optional because members are initialized before the constructor's body, while the child can
  // start only after the file has been copied.
  std::optional<kit::Child> child_;
};

class ProcessList : public ::testing::Test {
 protected:
  const std::string tag_ = "probe-" + std::to_string(std::random_device{}());
  // A fixture member, so it outlives the copies, which are local to the test bodies.
  testing::TempDir dir_;

  // The image paths of our copies, lower-cased (the system may report another case).
  std::vector<std::string> ours(const std::vector<std::string>& paths) const {
    std::vector<std::string> found;
    for (const auto& path : paths) {
      if (path.find(tag_) != std::string::npos) found.push_back(lower(path));
    }
    return found;
  }
};

TEST_F(ProcessList, AStartedProgramIsListedWithItsPath) {
  const RunningCopy copy(dir_.path() / "apps" / ("Tool-" + tag_ + ".exe"));
  ASSERT_TRUE(copy.started());
  const auto expected = lower(os::utf8_from_wide(copy.image().wstring()));
  EXPECT_EQ(ours(running_image_paths()), std::vector<std::string>{expected});

  std::vector<App> apps;
  for (auto& app : running_apps()) {
    if (app.name.find(tag_) != std::string::npos) apps.push_back(app);
  }
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "tool-" + tag_ + ".exe");
  EXPECT_EQ(lower(apps[0].path), expected);
}

TEST_F(ProcessList, TwoCopiesOfOneNameAreOneEntryWithThePathMetFirst) {
  const RunningCopy upper(dir_.path() / "a" / ("Player-" + tag_ + ".EXE"));
  const RunningCopy plain(dir_.path() / "b" / ("player-" + tag_ + ".exe"));
  ASSERT_TRUE(upper.started() && plain.started());
  // The order in which the system lists the two is not known beforehand, so it is read here and
  // met[0] is the path the single entry must carry. Both copies keep running between the two
  // readings.
  const auto met = ours(running_image_paths());
  ASSERT_EQ(met.size(), 2u);
  std::vector<App> apps;
  for (auto& app : running_apps()) {
    if (app.name.find(tag_) != std::string::npos) apps.push_back(app);
  }
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "player-" + tag_ + ".exe");
  EXPECT_EQ(lower(apps[0].path), met[0]);
}

TEST_F(ProcessList, ProgramsUnderWindirAreLeftOut) {
  const RunningCopy system(dir_.path() / "Windows" / "System32" / ("system-" + tag_ + ".exe"));
  // Left out as well, because the prefix is compared as text and "Windows.old" begins with
  // "Windows".
  const RunningCopy beside(dir_.path() / "Windows.old" / ("old-" + tag_ + ".exe"));
  const RunningCopy kept(dir_.path() / "Programs" / ("kept-" + tag_ + ".exe"));
  ASSERT_TRUE(system.started() && beside.started() && kept.started());
  // Set after the copies have started, so they do not inherit the changed value.
  const testing::ScopedEnv windir("WINDIR",
                                  os::utf8_from_wide((dir_.path() / "Windows").wstring()));
  std::vector<std::string> names;
  for (auto& app : running_apps()) {
    if (app.name.find(tag_) != std::string::npos) names.push_back(app.name);
  }
  EXPECT_EQ(names, std::vector<std::string>{"kept-" + tag_ + ".exe"});
}

TEST(OwnProgram, IsLeftOutAndWindirIsReadAsUnicode) {
  // This program is itself running, so no copy is needed to see that it is left out.
  const auto own = own_executable_path();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(*own, os::utf8_from_wide(kit::own_program().wstring()));
  const auto name = lower(os::utf8_from_wide(kit::own_program().filename().wstring()));
  for (const auto& app : running_apps()) EXPECT_NE(app.name, name);

  // The letters lie outside ASCII and must come back as the same UTF-8 text; reading the variable
  // through a code page without them would lose them.
  const testing::ScopedEnv windir("WINDIR", "D:\\Окна");
  EXPECT_EQ(system_folder_variable(), "D:\\Окна");
}

}  // namespace
}  // namespace korvenal
