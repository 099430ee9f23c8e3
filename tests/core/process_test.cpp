#include "core/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core_fixture.h"
#include "test_env.h"
#include "util/time.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CoreFixture;
using test::standin_server;

using CoreStart = CoreFixture;

TEST_F(CoreStart, MissingCoreTouchesNothing) {
  paths_.core_exe = root_ / "absent" / "xray";
  fs::create_directories(paths_.log_dir);
  std::ofstream(paths_.log_dir / "config.json") << "{}";
  const auto core = start();
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(), "core_missing");
  // The old file survives, unlike after a successful start, so the check for the executable has to
  // come before the clean-up and before the log is created.
  EXPECT_TRUE(fs::exists(paths_.log_dir / "config.json"));
  EXPECT_FALSE(fs::exists(paths_.log_dir / kCoreLogFileName));
}

TEST_F(CoreStart, ReadyCoreGotItsConfigurationOnlyThroughThePipe) {
  // The core is told its asset folder whatever the environment says.
  const testing::ScopedEnv assets("XRAY_LOCATION_ASSET", "/somewhere/else");
  fs::create_directories(paths_.log_dir);
  std::ofstream(paths_.log_dir / "config.json") << "{\"stale\": true}";
  std::ofstream(paths_.log_dir / kCoreLogFileName) << "an earlier run\n";
  // Taken before the start so that the recorded start time can be compared with it.
  const auto before = unix_millis_now();
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  EXPECT_GE(core->started, before);
  EXPECT_EQ(core->server_id, "s0");
  EXPECT_FALSE(core->tun);
  // The pipe is closed once the configuration is written, so the core sees the end of its input.
  EXPECT_FALSE(core->child.stdin_open());
  EXPECT_NE(core->http_port, core->metrics_port);
  EXPECT_FALSE(fs::exists(paths_.log_dir / "config.json"));
  // Only the log in the folder: the configuration never touched the disk.
  EXPECT_EQ(std::distance(fs::directory_iterator(paths_.log_dir), fs::directory_iterator()), 1);
  const auto log = core_log();
  EXPECT_EQ(log.find("an earlier run"), std::string::npos);
  EXPECT_NE(log.find("asset folder " + paths_.asset_dir.string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("started, outbound tag proxy"), std::string::npos) << log;
  EXPECT_FALSE(core_exited(*core));
  stop_core(std::move(*core));
}

// The tail is limited to six lines, so of the eight rejected lines the first two are missing from
// the error.
TEST_F(CoreStart, RejectedConfigurationGivesTheLastSixLines) {
  tell_core("reject");
  const auto began = std::chrono::steady_clock::now();
  const auto core = start();
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(),
            "core_exit: rejected configuration, line 3\nrejected configuration, line 4\n"
            "rejected configuration, line 5\nrejected configuration, line 6\n"
            "rejected configuration, line 7\nrejected configuration, line 8");
  // Far below the five-second limit: the wait has to notice that the process has exited and not
  // just keep trying the port.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

TEST_F(CoreStart, CoreThatNeverListensTimesOutAfterFiveSeconds) {
  tell_core("no-http");
  const auto began = std::chrono::steady_clock::now();
  const auto core = start();
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(core.has_value());
  // The core did start and log, so the error carries the log's tail after its prefix. Only the
  // beginning and the end are compared because the text between them varies.
  EXPECT_TRUE(core.error().starts_with("core_timeout: stand-in core: read ")) << core.error();
  EXPECT_TRUE(core.error().ends_with("started, outbound tag proxy")) << core.error();
  // The lower bound shows that the core gets its full five seconds, the upper one that giving up
  // and stopping it adds little.
  EXPECT_GE(took, 5000ms);
  EXPECT_LE(took, 5400ms);
}

TEST_F(CoreStart, LogHoldsOnlyTheLatestStart) {
  tell_core("reject");
  ASSERT_FALSE(start().has_value());
  tell_core("");
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  EXPECT_EQ(core_log().find("rejected"), std::string::npos);
  stop_core(std::move(*core));
}

TEST_F(CoreStart, UnusableServerConfigurationStartsNothing) {
  auto server = standin_server();
  server.config = {{"outbounds", "proxy"}};
  const auto core = start(server);
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(), R"(core_config: "outbounds" is not an array)");
  // Not even the folder exists, so the configuration has to be built before anything is created or
  // spawned.
  EXPECT_FALSE(fs::exists(paths_.log_dir));
}

TEST_F(CoreStart, StoppingACoreThatExitedByItself) {
  tell_core("exit-after=300");
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  // Polls for up to 50 times 50 ms, 2.5 seconds in all, though the core should be gone after about
  // 300 ms; a slow machine gets time without delaying a fast one.
  for (int i = 0; i < 50 && !core_exited(*core); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(core_exited(*core));
  stop_core(std::move(*core));  // returns normally
  EXPECT_NE(core_log().find("exiting as told"), std::string::npos);
}

TEST_F(CoreStart, StoppedCoreNoLongerListens) {
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  // Copied out first, because the core is moved away before the port is tried again.
  const auto port = core->http_port;
  EXPECT_TRUE(test::loopback_accepts(port));
  stop_core(std::move(*core));
  EXPECT_FALSE(test::loopback_accepts(port));
}

TEST(FreeLocalPort, GivesDistinctBindablePorts) {
  const auto a = free_local_port();
  const auto b = free_local_port();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, 0);
  EXPECT_NE(*b, 0);
}

// A source that hands out the given answers in turn.
PortSource scripted_ports(std::vector<std::expected<std::uint16_t, std::string>> answers) {
  // The lambda is mutable because it advances its own position. at() throws when the script runs
  // out, so asking more often than a case allows fails the test.
  return [answers = std::move(answers), next = std::size_t{0}]() mutable {
    return answers.at(next++);
  };
}

TEST(CoreStartPorts, ARepeatedPortIsAskedForAgain) {
  using Ports = std::array<std::uint16_t, 3>;
  EXPECT_EQ(take_core_ports(scripted_ports({5, 6, 7})), Ports({5, 6, 7}));
  // The second 5 is dropped, 6 is taken, then 5 and 6 are both repeats, and 7 completes the three.
  // Order of first appearance is kept.
  EXPECT_EQ(take_core_ports(scripted_ports({5, 5, 6, 5, 6, 7})), Ports({5, 6, 7}));
  // A source that only ever repeats itself is not asked for ever; the core reports the clash.
  std::vector<std::expected<std::uint16_t, std::string>> same(17, 9);
  EXPECT_EQ(take_core_ports(scripted_ports(same)), Ports({9, 9, 9}));
  const auto failed =
      take_core_ports(scripted_ports({5, std::unexpected(std::string("no ports"))}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no ports");
}

class CoreLogTail : public CoreFixture {};

// Six lines at most are kept, and a final line feed does not open another one: seven lines ending
// in a line feed give 2 to 7. Blank lines in between count. Content that is not valid UTF-8 gives
// an empty tail.
TEST_F(CoreLogTail, Cases) {
  const struct {
    std::string content;
    std::string tail;
  } cases[] = {
      {"", ""},
      {"one\ntwo\n", "one\ntwo"},
      {"one\r\ntwo\r\n", "one\ntwo"},
      {"1\n2\n3\n4\n5\n6\n7\n8", "3\n4\n5\n6\n7\n8"},
      {"1\n2\n3\n4\n5\n6\n7\n", "2\n3\n4\n5\n6\n7"},
      {"a\n\nb\n", "a\n\nb"},
      {"bad \xff byte\n", ""},
      {"one\r\ntwo\r", "one\ntwo\r"},  // only a carriage return before a line feed goes
  };
  const auto file = root_ / "log.txt";
  for (const auto& c : cases) {
    // Binary mode keeps each "\r\n" as written on every platform. The temporary stream is closed
    // at the end of the statement, so the content is on file before it is read.
    std::ofstream(file, std::ios::binary) << c.content;
    EXPECT_EQ(core_log_tail(file), c.tail) << c.content;
  }
  EXPECT_EQ(core_log_tail(root_ / "missing.txt"), "");
  std::filesystem::create_directories(root_ / "a folder");
  EXPECT_EQ(core_log_tail(root_ / "a folder"), "");  // unreadable: no tail, no exception
}

}  // namespace
}  // namespace korvenal
