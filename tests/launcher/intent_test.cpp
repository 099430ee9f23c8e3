/*
 * Exercises the JSON file that carries launch arguments from one start of the program to another.
 * Reading is tried against good, malformed and unreadable files in a temporary folder, writing
 * against exact text, and removal against both an absent and a present file.
 */
#include "launcher/intent.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace korvenal {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

TEST(IntentArgs, KeepsOnlyTheCarriedSwitchesInOrder) {
  TempDir dir;
  const auto file = dir.path() / "intent.json";
  // Order and duplicates survive, while --elevated and --no-task are dropped. A link needs its
  // lowercase scheme and both slashes, so korvenal:/ goes. One element that is not a string voids
  // the whole list: ["--connect",1] yields nothing, not --connect.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"(["--elevated","--connect","korvenal://add/abc","--minimized","--no-task"])",
       {"--connect", "korvenal://add/abc", "--minimized"}},
      {" \n[\"--wait\",\"--wait\",\"korvenal://\",\"KORVENAL://x\",\"korvenal:/\"]\t",
       {"--wait", "--wait", "korvenal://"}},
      {R"({"args":["--connect"]})", {}},
      {"[1,2]", {}},
      {R"(["--connect",1])", {}},
      {R"(["--connect")", {}},
      {"\xEF\xBB\xBF[\"--connect\"]", {}},
      {"", {}},
  };
  for (const auto& [text, kept] : cases) {
    write_file(file, text);
    EXPECT_EQ(read_intent_args(file), kept) << text;
  }
  EXPECT_TRUE(read_intent_args(dir.path() / "missing.json").empty());
  std::filesystem::create_directories(dir.path() / "folder.json");  // opens, but reads fail
  EXPECT_TRUE(read_intent_args(dir.path() / "folder.json").empty());
}

TEST(IntentText, IsCompactJson) {
  EXPECT_EQ(launch_intent_text({"--connect", "--wait"}), "[\"--connect\",\"--wait\"]");
  EXPECT_EQ(launch_intent_text({}), "[]");
  EXPECT_EQ(launch_intent_text({"a\"b\\c\x01"}), "[\"a\\\"b\\\\c\\u0001\"]");
}

TEST(IntentPaths, RemoveTakenIntentIgnoresAMissingFile) {
  TempDir dir;
  // Set before the first removal, which would otherwise act on the data folder of whoever runs the
  // tests.
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  remove_taken_intent();
  write_file(*taken_intent_path(), "[]");
  remove_taken_intent();
  EXPECT_FALSE(std::filesystem::exists(*taken_intent_path()));
}

}  // namespace
}  // namespace korvenal
