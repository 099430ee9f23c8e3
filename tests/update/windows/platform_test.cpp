#include <gtest/gtest.h>

#include "update/package.h"
#include "windows_test_kit.h"

namespace korvenal::update {
namespace {

namespace kit = testing::windows;
namespace fs = std::filesystem;

TEST(UpdatePlatform, IsTheManifestsWindowsName) {
  EXPECT_EQ(update_platform(), "windows-x86_64");
}

TEST(ExchangeFolders, TheNewFolderTakesThePlaceAndTheOldOneIsGone) {
  testing::TempDir dir;
  const auto program = dir.path() / L"Корвенал";
  const auto staging = dir.path() / L"Корвенал.update";
  fs::create_directories(program);
  fs::create_directories(staging);
  testing::write_file(program / "korvenal.exe", "old");
  testing::write_file(staging / "korvenal.exe", "new");
  ASSERT_TRUE(exchange_folders(program, staging));
  EXPECT_EQ(testing::read_file(program / "korvenal.exe"), "new");
  EXPECT_FALSE(fs::exists(program.wstring() + L".old"));
}

TEST(ExchangeFolders, AMissingNewFolderLeavesTheProgramInPlace) {
  testing::TempDir dir;
  const auto program = dir.path() / "Korvenal";
  fs::create_directories(program);
  testing::write_file(program / "korvenal.exe", "old");
  auto swapped = exchange_folders(program, dir.path() / "missing");
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().starts_with("cannot rename ")) << swapped.error();
  EXPECT_EQ(testing::read_file(program / "korvenal.exe"), "old");
}

}  // namespace
}  // namespace korvenal::update
