// "profile.json" holds the subscription key: it and its folder are for the user alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "state/app_state.h"
#include "state/files.h"
#include "test_env.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using testing::permissions_of;
using testing::ScopedUmask;
using testing::TempDir;

constexpr auto kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;

TEST(OwnerOnly, SavedProfileAndTheFolderMadeForIt) {
  TempDir dir;
  ScopedUmask open_mask(0);
  AppState state;
  state.data_dir = dir.path() / "share" / "com.korvenal.desktop";
  save_profile(state);
  EXPECT_EQ(permissions_of(state.data_dir / "profile.json"), kOwnerFile);
  EXPECT_EQ(permissions_of(state.data_dir), fs::perms::owner_all);
  EXPECT_EQ(permissions_of(dir.path() / "share"), fs::perms::owner_all);
}

TEST(OwnerOnly, ASaveTightensTheProfileAndItsFolder) {
  TempDir dir;
  AppState state;
  state.data_dir = dir.path() / "data";
  fs::create_directories(state.data_dir);
  testing::write_file(state.data_dir / "profile.json", "{}");
  fs::permissions(state.data_dir / "profile.json", fs::perms(0644));
  fs::permissions(state.data_dir, fs::perms(0755));
  save_profile(state);
  EXPECT_EQ(permissions_of(state.data_dir / "profile.json"), kOwnerFile);
  EXPECT_EQ(permissions_of(state.data_dir), fs::perms::owner_all);
}

TEST(OwnerOnly, EveryAtomicReplacementIsOwnerOnly) {
  TempDir dir;
  ScopedUmask open_mask(0);
  const auto record = dir.path() / "record.json";
  ASSERT_TRUE(replace_file_atomically(record, "{}").has_value());
  EXPECT_EQ(permissions_of(record), kOwnerFile);
  EXPECT_EQ(testing::read_file(record), "{}");
}

}  // namespace
}  // namespace korvenal
