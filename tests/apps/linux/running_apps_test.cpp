/*
 * Starts real processes on Linux and checks how running_apps() lists them. RunningCopy keeps a
 * copied program running for as long as the object lives, and ours() cuts the machine's list down
 * to names with the fixture's random tag. Tests declare the TempDir before the copies, so the
 * processes are stopped before the folder object goes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "apps/process_list.h"
#include "os/process.h"
#include "test_env.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// A copy of a small program run from a folder of the test's under a chosen name.
class RunningCopy {
 public:
  RunningCopy(const fs::path& image) {
    fs::create_directories(image.parent_path());
    fs::copy_file("/bin/sleep", image);
    auto out = os::create_output_file(image.parent_path() / (image.filename().string() + ".log"));
    // The copy sleeps for 60 seconds, and the test must have read the list by then.
    auto child = os::spawn_process({image, {"60"}, {}}, *out, *out);
    if (!child) throw std::runtime_error(child.error());
    process_ = std::move(*child);
  }
  ~RunningCopy() {
    // Without this the wait would last until the sleep ends; without the wait the ended child
    // would remain as a zombie.
    process_.terminate();
    process_.wait();
  }
  int id() const { return process_.id(); }

 private:
  os::Process process_;
};

class RunningApps : public ::testing::Test {
 protected:
  // A name no other process on the machine has.
  const std::string tag_ = "probe-" + std::to_string(std::random_device{}());

  std::vector<App> ours() const {
    std::vector<App> found;
    for (auto& app : running_apps()) {
      if (app.name.find(tag_) != std::string::npos) found.push_back(app);
    }
    return found;
  }
};

TEST_F(RunningApps, OneEntryPerProgramWhateverTheCase) {
  TempDir dir;
  const auto upper = dir.path() / "a" / ("Tool-" + tag_);
  const auto lower = dir.path() / "b" / ("tool-" + tag_);
  const RunningCopy first(upper);
  const RunningCopy second(lower);
  // The copy with the lower process id is expected to be met first, whichever was started first,
  // as ids can wrap around.
  const auto& met_first = first.id() < second.id() ? upper : lower;
  const std::vector<App> expected = {{"tool-" + tag_, met_first.string()}};
  EXPECT_EQ(ours(), expected);
}

TEST_F(RunningApps, LongDeletedAndSystemImagesAreLeftOut) {
  TempDir dir;
  fs::path long_folder = dir.path();
  // Five folders of 220 letters add 1105 characters with their separators, which is too long for a
  // listed path, while each name stays below Linux's limit of 255 bytes.
  for (int i = 0; i < 5; ++i) long_folder /= std::string(220, 'f');
  const RunningCopy too_long(long_folder / ("long-" + tag_));
  const auto gone_image = dir.path() / "gone" / ("gone-" + tag_);
  const RunningCopy gone(gone_image);
  // Linux lets the process run on after its file is removed.
  fs::remove(gone_image);
  const RunningCopy in_windir(dir.path() / "windows" / ("system-" + tag_));
  const RunningCopy kept(dir.path() / "apps" / ("kept-" + tag_));
  // Differs in case from the folder "windows" on disk, so the copy there is left out only if case
  // is ignored.
  const ScopedEnv windir("WINDIR", (dir.path() / "Windows").string());
  const std::vector<App> expected = {
      {"kept-" + tag_, (dir.path() / "apps" / ("kept-" + tag_)).string()}};
  EXPECT_EQ(ours(), expected);
}

TEST_F(RunningApps, OurOwnProgramIsLeftOut) {
  const auto own = own_executable_path();
  ASSERT_TRUE(own.has_value());
  const auto name = fs::path(*own).filename().string();
  for (const auto& app : running_apps()) EXPECT_NE(app.name, name);
}

}  // namespace
}  // namespace korvenal
