#include "util/file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvenal {
namespace {

TEST(ReadFileBytes, GivesTheBytesOrNothing) {
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("korvenal-file-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder / "a folder");
  const std::string bytes("line\r\n\0\xff", 8);
  std::ofstream(folder / "file", std::ios::binary) << bytes;

  EXPECT_EQ(read_file_bytes(folder / "file"), bytes);
  EXPECT_EQ(read_file_bytes(folder / "missing"), std::nullopt);
  EXPECT_EQ(read_file_bytes(folder / "a folder"), std::nullopt);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace korvenal
