// The modes of what the program creates in the data folder: owner-only, whatever the mask.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_env.h"
#include "util/app_log.h"
#include "util/file.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using testing::permissions_of;
using testing::read_file;
using testing::ScopedUmask;
using testing::TempDir;
using testing::write_file;

// Equals 0600; the comparisons with it are exact, so a missing owner bit fails as surely as an
// extra group or other bit.
constexpr auto kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr auto kOwnerFolder = fs::perms::owner_all;

TEST(OwnerOnly, TheAppLogIsCreatedForItsOwnerAlone) {
  TempDir dir;
  // A zero mask strips no bits, so the mode seen below is the one asked for at creation. Under a
  // mask of 077 even a file requested as 0666 would come out as 0600 and pass.
  ScopedUmask open_mask(0);
  append_app_log(dir.path(), "start");
  EXPECT_EQ(permissions_of(dir.path() / "app.log"), kOwnerFile);
}

TEST(OwnerOnly, AppendingKeepsTheModeOfAnExistingFile) {
  TempDir dir;
  write_file(dir.path() / "app.log", "1 old\n");
  // Set explicitly because the mode left by write_file may depend on the mask; 0640 differs from
  // 0600, so a reset to owner-only would show.
  fs::permissions(dir.path() / "app.log", fs::perms(0640));
  append_app_log(dir.path(), "new");
  EXPECT_EQ(permissions_of(dir.path() / "app.log"), fs::perms(0640));
}

TEST(OwnerOnly, PrivateFileIsWrittenWholeForItsOwnerAlone) {
  TempDir dir;
  ScopedUmask open_mask(0);
  const auto path = dir.path() / "marker";
  ASSERT_FALSE(write_private_file(path, "first, longer"));
  // The second text is shorter on purpose: overwriting without truncation would leave "1irst,
  // longer".
  ASSERT_FALSE(write_private_file(path, "1"));
  EXPECT_EQ(read_file(path), "1");
  EXPECT_EQ(permissions_of(path), kOwnerFile);
  // A missing parent is reported to the caller, not created, unlike with make_private_folder.
  EXPECT_EQ(write_private_file(dir.path() / "absent" / "marker", "1"),
            std::errc::no_such_file_or_directory);
}

TEST(OwnerOnly, PrivateFolderAndItsMissingParents) {
  struct Case {
    const char* what;
    std::optional<fs::perms> existing;  // of the folder itself; none: it is made
  } cases[] = {
      {"made with its parents", std::nullopt},
      {"readable by all", fs::perms(0755)},
      {"writable by the group", fs::perms(0770)},
      {"already owner-only", fs::perms(0700)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ScopedUmask open_mask(0);
    // Pinned to a mode other than 0700, so that tightening the existing parent would be noticed.
    fs::permissions(dir.path(), fs::perms(0755));
    const auto folder = dir.path() / "share" / "com.korvenal.desktop";
    if (c.existing) {
      // With the mask at zero these come out as 0777, hence the explicit modes that follow.
      fs::create_directories(folder);
      fs::permissions(dir.path() / "share", fs::perms(0755));
      fs::permissions(folder, *c.existing);
    }
    ASSERT_FALSE(make_private_folder(folder)) << c.what;
    EXPECT_EQ(permissions_of(folder), kOwnerFolder) << c.what;
    // A parent that was there keeps its mode; one that was made is owner-only too.
    EXPECT_EQ(permissions_of(dir.path()), fs::perms(0755)) << c.what;
    // Only the first case leaves "share" to be made by the call, so it expects 0700 there.
    EXPECT_EQ(permissions_of(dir.path() / "share"), c.existing ? fs::perms(0755) : kOwnerFolder)
        << c.what;
  }
}

TEST(OwnerOnly, AFileInThePlaceOfTheFolderIsAnError) {
  TempDir dir;
  write_file(dir.path() / "file", "in the way");
  EXPECT_EQ(make_private_folder(dir.path() / "file"), std::errc::not_a_directory);
  // Here the file stands where a parent is needed, so the error must come from further up the
  // path.
  EXPECT_EQ(make_private_folder(dir.path() / "file" / "data"), std::errc::not_a_directory);
  EXPECT_EQ(read_file(dir.path() / "file"), "in the way");
}

}  // namespace
}  // namespace korvenal
