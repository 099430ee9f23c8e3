// The files the freedesktop plug-ins and the tray keep in the user's folders: edited in place
// of the user's own lines, replaced whole, and cleaned up after a process that was killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fake_app.h"
#include "shell/desktop.h"
#include "shell/gtk/internal.h"
#include "shell/process.h"
#include "test_env.h"

namespace korvenal::shell::gtk {
namespace {

namespace fs = std::filesystem;
using korvenal::testing::read_file;
using korvenal::testing::ScopedEnv;
using korvenal::testing::TempDir;
using korvenal::testing::write_file;

Config test_config() {
  Config config;
  config.product_name = "Korvenal";
  config.package_name = "korvenal";
  config.deep_link_schemes = {"korvenal"};
  return config;
}

const std::string kOurLine = "x-scheme-handler/korvenal=korvenal-handler.desktop;\n";

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The user's folders inside the test's own.
class XdgFiles : public ::testing::Test {
 protected:
  fs::path config() const { return dir_.path() / "config"; }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path mimeapps() const { return config() / "mimeapps.list"; }
  fs::path autostart_file() const { return config() / "autostart" / "korvenal.desktop"; }
  fs::path handler_file() const { return data() / "applications" / "korvenal-handler.desktop"; }

  Status register_scheme() {
    korvenal::testing::FakeApp app;
    return make_deep_link(app, test_config())->register_scheme("korvenal");
  }

  TempDir dir_;
  ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  ScopedEnv config_home_{"XDG_CONFIG_HOME", config().string()};
  ScopedEnv data_home_{"XDG_DATA_HOME", data().string()};
};

TEST_F(XdgFiles, TheUsersDefaultsOutliveALineTheFormatCannotParse) {
  const std::string users =
      "[Default Applications]\n"
      "text/html=firefox.desktop\n"
      "a line without an equals sign\n"
      "application/pdf=org.gnome.Evince.desktop\n";
  write_file(mimeapps(), users);
  const korvenal::testing::ScopedUmask usual_mask(022);
  fs::permissions(mimeapps(), fs::perms(0640));
  const auto before = inode_of(mimeapps());
  ASSERT_TRUE(register_scheme().has_value());
  EXPECT_EQ(read_file(mimeapps()), users + kOurLine + "\n[Added Associations]\n" + kOurLine);
  EXPECT_NE(inode_of(mimeapps()), before);  // replaced by a rename, never rewritten in place
  EXPECT_EQ(korvenal::testing::permissions_of(mimeapps()), fs::perms(0640));
}

TEST_F(XdgFiles, AMissingListIsMadeAndALinkedOneEditedWhereItPoints) {
  ASSERT_TRUE(register_scheme().has_value());
  EXPECT_EQ(read_file(mimeapps()),
            "[Default Applications]\n" + kOurLine + "\n[Added Associations]\n" + kOurLine);

  // A list kept elsewhere (a dotfiles folder) stays linked.
  const auto kept = dir_.path() / "dotfiles" / "mimeapps.list";
  write_file(kept, "[Default Applications]\ntext/html=firefox.desktop\n");
  fs::remove(mimeapps());
  fs::create_symlink(kept, mimeapps());
  ASSERT_TRUE(register_scheme().has_value());
  EXPECT_TRUE(fs::is_symlink(mimeapps()));
  EXPECT_EQ(read_file(kept), "[Default Applications]\ntext/html=firefox.desktop\n" + kOurLine +
                                 "\n[Added Associations]\n" + kOurLine);
}

TEST_F(XdgFiles, AListThatCannotBeReadIsLeftAlone) {
  fs::create_directories(mimeapps() / "inside");  // a folder where the file should be
  EXPECT_FALSE(register_scheme().has_value());
  EXPECT_TRUE(fs::is_directory(mimeapps() / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(config()), fs::directory_iterator()), 1);
}

TEST_F(XdgFiles, OurEntriesKeepTheUsersLinesAndAreReplacedWhole) {
  write_file(autostart_file(), "[Desktop Entry]\nExec=/old/korvenal\nX-GNOME-Autostart-Delay=10\n");
  write_file(handler_file(), "[Desktop Entry]\nIcon=korvenal\nExec=/old/korvenal %u\n");
  const auto autostart_before = inode_of(autostart_file());
  const auto handler_before = inode_of(handler_file());
  ASSERT_TRUE(make_autostart(test_config(), {"--minimized"})->enable().has_value());
  ASSERT_TRUE(register_scheme().has_value());

  const auto autostart = read_file(autostart_file());
  EXPECT_NE(autostart.find("\nExec=" + desktop_exec({current_exe(), "--minimized"}) + "\n"),
            std::string::npos)
      << autostart;
  EXPECT_NE(autostart.find("\nX-GNOME-Autostart-Delay=10\n"), std::string::npos) << autostart;
  EXPECT_NE(inode_of(autostart_file()), autostart_before);
  const auto handler = read_file(handler_file());
  EXPECT_NE(handler.find("\nExec=" + desktop_exec({current_exe()}) + " %u\n"), std::string::npos)
      << handler;
  EXPECT_NE(handler.find("\nIcon=korvenal\n"), std::string::npos) << handler;
  EXPECT_NE(inode_of(handler_file()), handler_before);
}

// A tray's icon folder "korvenal-<pid>" outlives a process that was killed; the next start
// removes those of processes that are gone, and nothing else.
TEST(TrayFolders, OnlyOursOfProcessesThatAreGoneAreRemoved) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  // Above the largest process id the system allows (2^22): never a running process.
  const std::string gone = "korvenal-4194305";
  const std::string running = "korvenal-" + std::to_string(::getpid());
  const auto elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere / "keep");
  struct Case {
    std::string name;
    enum { folder, file, link } kind;
    bool removed;
  } cases[] = {
      {gone, Case::folder, true},
      {"korvenal-4194306", Case::folder, true},
      {running, Case::folder, false},
      {"korvenal-1", Case::folder, false},  // init runs
      {"korvenal-4194307", Case::link, false},
      {"korvenal-4194308", Case::file, false},
      {"korvenal-04194309", Case::folder, false},
      {"korvenal-4194310x", Case::folder, false},
      {"korvenal-", Case::folder, false},
      {"korvenal-0", Case::folder, false},
      {"korvenal-99999999999999999999", Case::folder, false},
      {"other-4194311", Case::folder, false},
  };
  for (const auto& c : cases) {
    const auto path = dir.path() / c.name;
    if (c.kind == Case::folder) write_file(path / "tray-main.png", "png");
    if (c.kind == Case::file) write_file(path, "not a folder");
    if (c.kind == Case::link) fs::create_directory_symlink(elsewhere, path);
  }
  remove_stale_tray_folders();
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.path() / c.name)), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::exists(elsewhere / "keep"));
}

TEST(TrayFolders, AnotherUsersFolderIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  const auto theirs = dir.path() / "korvenal-4194305";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  remove_stale_tray_folders();
  EXPECT_TRUE(fs::is_directory(theirs));
}

}  // namespace
}  // namespace korvenal::shell::gtk
