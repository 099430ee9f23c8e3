// What a start makes in the data folder is for the user alone: the folder holds the key.
#include <gtest/gtest.h>

#include "lib_fixture.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using testing::permissions_of;

constexpr auto kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;

class OwnerOnly : public testing::LibTest {};

TEST_F(OwnerOnly, AFirstStartMakesEverythingForTheUserAlone) {
  const testing::ScopedUmask open_mask(0);
  set_up();
  EXPECT_EQ(permissions_of(data_dir()), fs::perms::owner_all);
  EXPECT_EQ(permissions_of(data_dir().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(permissions_of(data_dir() / "profile.json"), kOwnerFile);
  EXPECT_EQ(permissions_of(data_dir() / "app.log"), kOwnerFile);
}

TEST_F(OwnerOnly, AStartTightensTheDataFolderAndTheProfile) {
  testing::write_file(data_dir() / "profile.json", "{}");
  fs::permissions(data_dir(), fs::perms(0755));
  fs::permissions(data_dir() / "profile.json", fs::perms(0644));
  set_up();
  EXPECT_EQ(permissions_of(data_dir()), fs::perms::owner_all);
  EXPECT_EQ(permissions_of(data_dir() / "profile.json"), kOwnerFile);
}

}  // namespace
}  // namespace korvenal
