#include "util/file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace korvenal {
namespace {

// A folder of the test's own holding an empty "a folder".
struct TempFolder {
  TempFolder() { std::filesystem::create_directories(path / "a folder"); }
  ~TempFolder() { std::filesystem::remove_all(path); }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("korvenal-file-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
};

TEST(ReadFileBytes, GivesTheBytesOrNothing) {
  const TempFolder folder;
  const std::string bytes("line\r\n\0\xff", 8);
  std::ofstream(folder.path / "file", std::ios::binary) << bytes;

  EXPECT_EQ(read_file_bytes(folder.path / "file"), bytes);
  EXPECT_EQ(read_file_bytes(folder.path / "missing"), std::nullopt);
  EXPECT_EQ(read_file_bytes(folder.path / "a folder"), std::nullopt);
}

TEST(ReadLastLines, KeepsTheLastLinesByTheLineEndRules) {
  struct Case {
    std::string content;
    std::size_t count;
    std::string tail;
  };
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + "\n";
  std::string last_forty;
  for (int i = 61; i <= 100; ++i) last_forty += "line " + std::to_string(i) + (i < 100 ? "\n" : "");
  // Longer than one read from the end, so lines cross the reads.
  const std::string long_line(200000, 'x');
  const std::vector<Case> cases = {
      {"", 40, ""},
      {"\n", 40, ""},
      {"\n\n", 40, "\n"},
      {"one", 40, "one"},
      {"one\ntwo\n", 40, "one\ntwo"},
      {"one\ntwo", 1, "two"},
      {"one\ntwo\n", 1, "two"},
      {"one\r\ntwo\r\n", 40, "one\ntwo"},
      {"one\rtwo\r", 40, "one\rtwo\r"},
      {"a\n\nb\n", 2, "\nb"},
      {"a\nb\n", 0, ""},
      {hundred, 40, last_forty},
      {hundred, 1000, hundred.substr(0, hundred.size() - 1)},
      {long_line + "\n" + long_line + "\r\nend", 2, long_line + "\nend"},
      {"first\n" + long_line + "\n", 1, long_line},
  };
  const TempFolder folder;
  for (const auto& c : cases) {
    std::ofstream(folder.path / "log", std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(read_last_lines(folder.path / "log", c.count), c.tail)
        << c.content.substr(0, 40) << " / " << c.count;
  }
  EXPECT_EQ(read_last_lines(folder.path / "missing", 40), std::nullopt);
  EXPECT_EQ(read_last_lines(folder.path / "a folder", 40), std::nullopt);
}

}  // namespace
}  // namespace korvenal
