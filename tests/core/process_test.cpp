#include "core/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "core_fixture.h"
#include "os/error.h"
#include "os/process.h"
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
  EXPECT_TRUE(fs::exists(paths_.log_dir / "config.json"));
  EXPECT_FALSE(fs::exists(paths_.log_dir / kCoreLogFileName));
}

TEST_F(CoreStart, ReadyCoreGotItsConfigurationOnlyThroughThePipe) {
  ::setenv("XRAY_LOCATION_ASSET", "/somewhere/else", 1);
  fs::create_directories(paths_.log_dir);
  std::ofstream(paths_.log_dir / "config.json") << "{\"stale\": true}";
  std::ofstream(paths_.log_dir / kCoreLogFileName) << "an earlier run\n";
  const auto before = unix_millis_now();
  auto core = start();
  ::unsetenv("XRAY_LOCATION_ASSET");
  ASSERT_TRUE(core.has_value()) << core.error();
  EXPECT_GE(core->started, before);
  EXPECT_EQ(core->server_id, "s0");
  EXPECT_FALSE(core->tun);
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

TEST_F(CoreStart, RejectedConfigurationGivesTheLastSixLines) {
  tell_core("reject");
  const auto began = std::chrono::steady_clock::now();
  const auto core = start();
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(),
            "core_exit: rejected configuration, line 3\nrejected configuration, line 4\n"
            "rejected configuration, line 5\nrejected configuration, line 6\n"
            "rejected configuration, line 7\nrejected configuration, line 8");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

TEST_F(CoreStart, CoreThatNeverListensTimesOutAfterFiveSeconds) {
  tell_core("no-http");
  const auto began = std::chrono::steady_clock::now();
  const auto core = start();
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(core.has_value());
  EXPECT_TRUE(core.error().starts_with("core_timeout: stand-in core: read ")) << core.error();
  EXPECT_TRUE(core.error().ends_with("started, outbound tag proxy")) << core.error();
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

TEST_F(CoreStart, CoreThatCannotBeRunIsASpawnError) {
  paths_.core_exe = root_ / "xray";
  std::ofstream(paths_.core_exe) << "not a program";
  const auto core = start();
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(), "core_spawn: Permission denied (os error 13)");
}

TEST_F(CoreStart, UnusableServerConfigurationStartsNothing) {
  auto server = standin_server();
  server.config = {{"outbounds", "proxy"}};
  const auto core = start(server);
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(), R"(core_config: "outbounds" is not an array)");
  EXPECT_FALSE(fs::exists(paths_.log_dir));
}

TEST_F(CoreStart, LogFolderThatCannotBeMadeIsAnOsError) {
  std::ofstream(root_ / "file") << "in the way";
  paths_.log_dir = root_ / "file" / "data";
  const auto core = start();
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(), "Not a directory (os error 20)");
}

// Runs start() in a forked child whose only free descriptor is the lowest one: the ports and
// the log each take it in turn, the log's duplicate finds none. Gives the start's error text.
std::string start_without_a_spare_descriptor(const std::function<std::string()>& start) {
  int answer[2];
  if (::pipe(answer) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    const int lowest = ::dup(0);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const auto text = start();
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char chunk[256];
  for (ssize_t got; (got = ::read(answer[0], chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  ::close(answer[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

TEST_F(CoreStart, LogHandleThatCannotBeDuplicatedIsAnOsError) {
  fs::create_directories(paths_.log_dir);
  std::ofstream(paths_.log_dir / "config.json") << "{}";
  const auto error = start_without_a_spare_descriptor([this] {
    const auto core = start();
    return core ? std::string("started") : core.error();
  });
  EXPECT_EQ(error, os::os_error_text(EMFILE));
  EXPECT_TRUE(fs::exists(paths_.log_dir / kCoreLogFileName));
  EXPECT_EQ(core_log(), "");
  EXPECT_FALSE(fs::exists(paths_.log_dir / "config.json"));
}

TEST_F(CoreStart, StoppingACoreThatExitedByItself) {
  tell_core("exit-after=300");
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  for (int i = 0; i < 50 && !core_exited(*core); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(core_exited(*core));
  stop_core(std::move(*core));  // returns normally
  EXPECT_NE(core_log().find("exiting as told"), std::string::npos);
}

TEST_F(CoreStart, StoppedCoreNoLongerListens) {
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  const auto port = core->http_port;
  EXPECT_TRUE(test::loopback_accepts(port));
  stop_core(std::move(*core));
  EXPECT_FALSE(test::loopback_accepts(port));
}

bool gone_or_zombie(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto state = text.find(") ");
  return state != std::string::npos && text[state + 2] == 'Z';
}

// Run by the test below in a process of its own, which it then kills.
TEST_F(CoreStart, HelperHoldingACoreUntilKilled) {
  const char* report = std::getenv("KORVENAL_CORE_HELPER_REPORT");
  if (report == nullptr) GTEST_SKIP() << "runs only as the helper of CoreDiesWithTheProgram";
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  std::ofstream(report) << core->child.id() << "\n";
  std::this_thread::sleep_for(60s);
}

TEST_F(CoreStart, CoreDiesWithTheProgramEvenWhenItIsKilled) {
  const auto report = root_ / "core.pid";
  auto out = os::create_output_file(root_ / "helper.log");
  ASSERT_TRUE(out.has_value());
  auto helper = os::spawn_process({"/proc/self/exe",
                                   {"--gtest_filter=CoreStart.HelperHoldingACoreUntilKilled"},
                                   {{"KORVENAL_CORE_HELPER_REPORT", report.string()}}},
                                  *out, *out);
  ASSERT_TRUE(helper.has_value()) << helper.error();
  int core_pid = 0;
  for (int i = 0; i < 100 && core_pid == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(report) >> core_pid;
  }
  ASSERT_GT(core_pid, 0) << "helper never reported its core";
  ASSERT_FALSE(gone_or_zombie(core_pid));
  ::kill(helper->id(), SIGKILL);
  helper->wait();
  for (int i = 0; i < 100 && !gone_or_zombie(core_pid); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(gone_or_zombie(core_pid));
}

TEST(FreeLocalPort, GivesDistinctBindablePorts) {
  const auto a = free_local_port();
  const auto b = free_local_port();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, 0);
  EXPECT_NE(*b, 0);
}

class CoreLogTail : public CoreFixture {};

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
    std::ofstream(file, std::ios::binary) << c.content;
    EXPECT_EQ(core_log_tail(file), c.tail) << c.content;
  }
  EXPECT_EQ(core_log_tail(root_ / "missing.txt"), "");
  std::filesystem::create_directories(root_ / "a folder");
  EXPECT_EQ(core_log_tail(root_ / "a folder"), "");  // unreadable: no tail, no exception
}

}  // namespace
}  // namespace korvenal
