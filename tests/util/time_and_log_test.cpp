/*
 * Tests the Unix clock helpers and the append-only log that stamps entries with milliseconds. The
 * clock is checked at fixed time points and against itself, while the log tests each work in a
 * fresh temporary folder and read the file back. Log writes report nothing to the caller, so
 * failures can be seen only through the file system.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "util/app_log.h"
#include "util/time.h"

namespace korvenal {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

TEST(UnixTime, CountsWholeUnitsAndClampsBefore1970) {
  const system_clock::time_point epoch{};
  // The cast is needed because the clock's tick length depends on the platform and may be coarser
  // than a microsecond.
  const auto just_under_two_seconds =
      epoch + duration_cast<system_clock::duration>(microseconds(1'999'900));
  EXPECT_EQ(unix_millis_at(just_under_two_seconds), 1999u);
  EXPECT_EQ(unix_secs_at(just_under_two_seconds), 1);
  EXPECT_EQ(unix_millis_at(epoch), 0u);
  // Without the clamp, a time before 1970 would wrap to a huge number in the unsigned result.
  EXPECT_EQ(unix_millis_at(epoch - microseconds(1)), 0u);
  EXPECT_EQ(unix_millis_at(epoch - hours(24 * 365)), 0u);
  EXPECT_EQ(unix_secs_at(epoch - milliseconds(1)), 0);
  // 2023-11-14 22:13:20.123 UTC
  EXPECT_EQ(unix_millis_at(epoch + milliseconds(1'700'000'000'123)), 1'700'000'000'123u);
  EXPECT_EQ(unix_secs_at(epoch + milliseconds(1'700'000'000'999)), 1'700'000'000);
}

TEST(UnixTime, NowIsTheCurrentClock) {
  const auto before = unix_millis_now();
  const auto secs = unix_secs_now();
  const auto after = unix_millis_now();
  EXPECT_LE(before, after);
  EXPECT_GT(before, 1'600'000'000'000u);
  // The seconds were read between the two millisecond readings, but they drop the fraction. If
  // before is 5400, secs may be 5, so the comparison allows up to 5999.
  EXPECT_GE(static_cast<std::uint64_t>(secs) * 1000 + 999, before);
  EXPECT_LE(static_cast<std::uint64_t>(secs) * 1000, after);
}

class AppLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random name keeps test processes that run at the same time out of each other's folders.
    std::random_device random;
    folder_ = fs::temp_directory_path() /
              ("korvenal-applog-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(folder_));
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string content() const {
    // Binary mode stops line feeds from being translated, so the tests see the bytes as stored.
    std::ifstream in(folder_ / "app.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST_F(AppLog, CreatesTheFileAndAppendsLines) {
  const auto before = unix_millis_now();
  append_app_log(folder_, "core: started");
  append_app_log(folder_, "");
  append_app_log(folder_, "two\nlines");
  const auto after = unix_millis_now();

  const std::string text = content();
  // An empty message still leaves the space after its timestamp, and a line feed inside a message
  // is kept, so one entry may span two lines.
  const std::regex format(R"(^(\d+) core: started\n(\d+) \n(\d+) two\nlines\n$)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, format)) << text;
  for (int i = 1; i <= 3; ++i) {
    const auto millis = std::stoull(match[i].str());
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
    EXPECT_NE(match[i].str()[0], '0');
  }
}

TEST_F(AppLog, NeverTruncatesAnExistingFile) {
  {
    // The inner scope closes the stream, which flushes the old text to disk before the log appends
    // to it.
    std::ofstream old(folder_ / "app.log", std::ios::binary);
    old << "old line without line feed";
  }
  append_app_log(folder_, "new");
  EXPECT_TRUE(content().starts_with("old line without line feed"));
  EXPECT_TRUE(content().ends_with(" new\n"));
}

TEST_F(AppLog, FailuresAreSilent) {
  // The missing folder must not be created as a side effect.
  append_app_log(folder_ / "missing", "lost");
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  fs::create_directory(folder_ / "app.log");  // a folder where the file should be
  append_app_log(folder_, "lost too");
  EXPECT_TRUE(fs::is_directory(folder_ / "app.log"));
}

TEST_F(AppLog, ConcurrentCallersKeepLinesWhole) {
  constexpr int kThreads = 8, kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        append_app_log(folder_, "t" + std::to_string(t) + " " + payload);
    });
  for (auto& thread : threads) thread.join();

  std::istringstream lines(content());
  // The pattern accepts thread numbers 0 to 7, so it has to change if kThreads grows. Mixed lines
  // fail the match, and lost ones fail the count of 8 * 200 = 1600.
  const std::regex format("\\d+ t[0-7] " + payload);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    ASSERT_TRUE(std::regex_match(line, format)) << line;
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace korvenal
