/*
 * Exercises the file helpers against a real temporary folder on Windows. The same path is written
 * repeatedly and read back, then failure and existence checks cover missing paths.
 */
#include "state/files.h"

#include <gtest/gtest.h>

#include "windows_test_kit.h"

namespace korvenal {
namespace {

namespace kit = testing::windows;
namespace fs = std::filesystem;

TEST(ReplaceFileAtomically, CreatesOrReplacesTheWholeFileAndLeavesNothingBeside) {
  testing::TempDir dir;
  const auto path = dir.path() / L"профиль.json";
  // The order matters, since each write replaces the file left by the one before. Going from 9
  // bytes to 2 would expose an old tail if the file were overwritten in place without being cut.
  const struct {
    const char* name;
    std::string content;
  } writes[] = {
      {"created", "{\"a\": 1}\n"},
      {"replaced by a shorter text", "{}"},
      {"replaced by an empty file", ""},
      {"replaced by a megabyte", std::string(1 << 20, 'x')},
  };
  for (const auto& write : writes) {
    ASSERT_TRUE(replace_file_atomically(path, write.content)) << write.name;
    EXPECT_EQ(testing::read_file(path), write.content) << write.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << write.name;
  }
}

TEST(ReplaceFileAtomically, AMissingFolderIsTheSystemsError) {
  testing::TempDir dir;
  auto written = replace_file_atomically(dir.path() / "missing" / "profile.json", "{}");
  ASSERT_FALSE(written);
  // Windows error 3 means the path was not found: the folder is missing and is not created here.
  EXPECT_TRUE(written.error().ends_with("(os error 3)")) << written.error();
}

TEST(PathExists, FilesAndFoldersButNotMissingOnes) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  EXPECT_TRUE(path_exists(dir.path()));
  EXPECT_TRUE(path_exists(dir.path() / "file"));
  EXPECT_FALSE(path_exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace korvenal
