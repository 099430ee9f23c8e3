#include "apps/apps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "apps/process_list.h"
#include "os/process.h"
#include "test_env.h"

namespace korvenal {

void PrintTo(const App& app, std::ostream* out) {
  *out << "{" << app.name << ", " << app.path << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(FilterApps, Cases) {
  const std::string long_folder = "/opt/" + std::string(1000, 'd') + "/";  // 1006 units
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  const struct {
    const char* name;
    std::vector<std::string> images;
    std::vector<App> apps;
  } cases[] = {
      {"copies from two folders: the first met keeps the name",
       {"/opt/b/tool", "/opt/a/tool"},
       {{"tool", "/opt/b/tool"}}},
      {"names differing only in case are one program",
       {"/opt/a/Player.bin", "/opt/b/player.BIN"},
       {{"player.bin", "/opt/a/Player.bin"}}},
      {"sorted by name bytes, non-ASCII after ASCII",
       {"/opt/Émile", "/opt/zeta", "/opt/Alpha", "/opt/alp"},
       {{"alp", "/opt/alp"},
        {"alpha", "/opt/Alpha"},
        {"zeta", "/opt/zeta"},
        {"émile", "/opt/Émile"}}},
      {"system and own folders compared as lower-cased text",
       {"/USR/SBIN/daemon", "/usr/sbin.old/tool", "/opt/korvenal/xray", "/opt/Korvenal-beta/x",
        "/opt/korvenal2/y", "/home/u/kept"},
       {{"kept", "/home/u/kept"}}},
      {"no last component", {"/opt/tools/", "/"}, {}},
      {"1023 units fit, 1024 do not; a character above U+FFFF counts two",
       {long_folder + std::string(17, 'a'), long_folder + std::string(18, 'b'),
        long_folder + std::string(15, 'c') + astral, long_folder + std::string(16, 'e') + astral},
       {{std::string(17, 'a'), long_folder + std::string(17, 'a')},
        {std::string(15, 'c') + astral, long_folder + std::string(15, 'c') + astral}}},
      {"bytes that are not UTF-8 become U+FFFD",
       {"/opt/B\xFFz"},
       {{"b\xEF\xBF\xBDz", "/opt/B\xEF\xBF\xBDz"}}},
  };
  const std::vector<std::string> excluded = {"/usr/sbin", "/opt/korvenal"};
  for (const auto& c : cases) EXPECT_EQ(filter_apps(c.images, excluded), c.apps) << c.name;
}

TEST(ExcludedPrefixes, SystemFolderThenOwnFolder) {
  const auto platform = platform_system_prefixes();
  const auto with_own = [&](std::vector<std::string> prefixes) {
    prefixes.push_back("/opt/korvenal");
    return prefixes;
  };
  const struct {
    const char* name;
    std::optional<std::string> windir;
    std::optional<std::string> own;
    std::vector<std::string> prefixes;
  } cases[] = {
      {"WINDIR, lower-cased", "C:\\Windows", std::nullopt, {"c:\\windows"}},
      {"WINDIR and our folder", "/Sys", "/opt/Korvenal/korvenal", {"/sys", "/opt/korvenal"}},
      {"no WINDIR", std::nullopt, "/opt/korvenal/korvenal", with_own(platform)},
      {"an empty WINDIR names no folder", "", std::nullopt, platform},
      {"a WINDIR that is not UTF-8", "/w\xFF", std::nullopt, platform},
  };
  for (const auto& c : cases) EXPECT_EQ(excluded_prefixes(c.windir, c.own), c.prefixes) << c.name;
}

// A copy of a small program run from a folder of the test's under a chosen name.
class RunningCopy {
 public:
  RunningCopy(const fs::path& image) {
    fs::create_directories(image.parent_path());
    fs::copy_file("/bin/sleep", image);
    auto out = os::create_output_file(image.parent_path() / (image.filename().string() + ".log"));
    auto child = os::spawn_process({image, {"60"}, {}}, *out, *out);
    if (!child) throw std::runtime_error(child.error());
    process_ = std::move(*child);
  }
  ~RunningCopy() {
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
  const auto& met_first = first.id() < second.id() ? upper : lower;
  const std::vector<App> expected = {{"tool-" + tag_, met_first.string()}};
  EXPECT_EQ(ours(), expected);
}

TEST_F(RunningApps, LongDeletedAndSystemImagesAreLeftOut) {
  TempDir dir;
  fs::path long_folder = dir.path();
  for (int i = 0; i < 5; ++i) long_folder /= std::string(220, 'f');
  const RunningCopy too_long(long_folder / ("long-" + tag_));
  const auto gone_image = dir.path() / "gone" / ("gone-" + tag_);
  const RunningCopy gone(gone_image);
  fs::remove(gone_image);
  const RunningCopy in_windir(dir.path() / "windows" / ("system-" + tag_));
  const RunningCopy kept(dir.path() / "apps" / ("kept-" + tag_));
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
