// The core's start and stop where they meet POSIX: error texts of the system's own, descriptor
// limits, and a program killed with SIGKILL.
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
#include <iterator>
#include <sstream>
#include <thread>

#include "core_fixture.h"
#include "os/error.h"
#include "os/process.h"

namespace korvenal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CoreFixture;

using CoreStart = CoreFixture;

// The names in the core's process rule, as the stand-in core logged them.
std::vector<std::string> logged_direct_programs(const std::string& log) {
  constexpr std::string_view kPrefix = "stand-in core: direct programs ";
  const auto at = log.find(kPrefix);
  if (at == std::string::npos) return {};
  std::istringstream line(
      log.substr(at + kPrefix.size(), log.find('\n', at) - at - kPrefix.size()));
  return {std::istream_iterator<std::string>(line), {}};
}

// Linux programs carry no ".exe": the rule the core gets names this very program, whether the
// stored list holds its plain name or the ".exe" name that lists kept before.
TEST_F(CoreStart, TheProcessRuleNamesTheRunningProgram) {
  const auto own = fs::read_symlink("/proc/self/exe").filename().string();
  for (const auto& stored : {own, own + ".exe"}) {
    CoreStartOptions options;
    options.direct_apps = {stored};
    auto core = start_core(paths_, test::standin_server(), options);
    ASSERT_TRUE(core.has_value()) << core.error();
    const auto names = logged_direct_programs(core_log());
    EXPECT_TRUE(std::ranges::find(names, own) != names.end()) << stored << ": " << core_log();
    stop_core(std::move(*core));
  }
}

// The file is created without execute permission, so the system refuses it before its content
// matters.
TEST_F(CoreStart, CoreThatCannotBeRunIsASpawnError) {
  paths_.core_exe = root_ / "xray";
  std::ofstream(paths_.core_exe) << "not a program";
  const auto core = start();
  ASSERT_FALSE(core.has_value());
  EXPECT_EQ(core.error(), "core_spawn: Permission denied (os error 13)");
}

// A plain file stands where a parent folder is needed, so creating the log folder fails. This
// error carries no core_spawn prefix because no program has been started yet.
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
  // Made before the fork so that both processes have it: the child writes the error text, the
  // parent reads it.
  int answer[2];
  if (::pipe(answer) != 0) return "no pipe";
  // The lowered limit would affect the rest of the test program, so it is set in a child process.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    // dup returns the lowest free number, and closing it at once makes that number free again.
    const int lowest = ::dup(0);
    ::close(lowest);
    // The limit is one above the highest number allowed. If 0 to 8 are in use, lowest is 9 and the
    // limit 10, which leaves 9 as the one number to hand out. Descriptors already open stay
    // usable, the pipe's write end among them.
    const rlimit limit{static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // The child then leaves through _exit, so it does not return into the test runner or run the
    // fixture's TearDown, which would delete the folder the parent still checks.
    const auto text = start();
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char chunk[256];
  // read gives 0 once the child has exited. That works because the parent has closed its own write
  // end; with it open the loop would wait forever.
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

TEST_F(CoreStart, LogAndTheFolderMadeForItAreOwnerOnly) {
  const testing::ScopedUmask open_mask(0);
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  stop_core(std::move(*core));
  EXPECT_EQ(testing::permissions_of(paths_.log_dir / kCoreLogFileName),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testing::permissions_of(paths_.log_dir), fs::perms::owner_all);
}

// A killed process keeps its /proc entry as a zombie until its parent reaps it, so state Z counts
// as dead, like a missing file. The state letter follows the name in parentheses: in "42 (xray) Z
// 1" the ") " is at index 8 and the letter at 10.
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
  // The stream is a temporary, so the number is flushed and the file closed before the sleep
  // begins.
  std::ofstream(report) << core->child.id() << "\n";
  std::this_thread::sleep_for(60s);
}

// SIGKILL gives the helper no chance to call stop_core or run a destructor, so the core's end
// cannot depend on either.
TEST_F(CoreStart, CoreDiesWithTheProgramEvenWhenItIsKilled) {
  const auto report = root_ / "core.pid";
  auto out = os::create_output_file(root_ / "helper.log");
  ASSERT_TRUE(out.has_value());
  // Starts this same test program again, with a filter that picks the helper test alone. The
  // variable tells it where to report and keeps it from skipping itself.
  auto helper = os::spawn_process({"/proc/self/exe",
                                   {"--gtest_filter=CoreStart.HelperHoldingACoreUntilKilled"},
                                   {{"KORVENAL_CORE_HELPER_REPORT", report.string()}}},
                                  *out, *out);
  ASSERT_TRUE(helper.has_value()) << helper.error();
  int core_pid = 0;
  // Waits up to 5 s. core_pid stays 0 while the report is missing or still empty.
  for (int i = 0; i < 100 && core_pid == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(report) >> core_pid;
  }
  ASSERT_GT(core_pid, 0) << "helper never reported its core";
  // Without this check, a core that had died by itself earlier would let the test pass.
  ASSERT_FALSE(gone_or_zombie(core_pid));
  ::kill(helper->id(), SIGKILL);
  helper->wait();
  for (int i = 0; i < 100 && !gone_or_zombie(core_pid); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(gone_or_zombie(core_pid));
}

}  // namespace
}  // namespace korvenal
