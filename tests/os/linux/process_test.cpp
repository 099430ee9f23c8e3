/*
 * Starts short /bin/sh scripts as child processes and checks their output, input, exit codes and
 * failures to start. shell() sends both output streams to out.log in a folder made new for each
 * test, and output() reads that file back. A test calls wait() before output(), as the child may
 * still be writing until it ends.
 */
#include "os/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "test_env.h"

namespace korvenal::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("korvenal-process-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string output() const {
    std::ifstream in(dir_ / "out.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  Process shell(const std::string& script, std::vector<EnvironmentVariable> env = {}) {
    auto out = create_output_file(dir_ / "out.log");
    EXPECT_TRUE(out.has_value());
    // One open file serves as both streams, so they share a write position and neither overwrites
    // the other.
    auto process = spawn_process({"/bin/sh", {"-c", script}, std::move(env)}, *out, *out);
    EXPECT_TRUE(process.has_value()) << process.error();
    return std::move(*process);
  }

  fs::path dir_;
};

TEST_F(ProcessTest, ArgumentsEnvironmentAndOneSharedOutputPosition) {
  ::setenv("KORVENAL_PROCESS_TEST", "inherited", 1);
  ::setenv("KORVENAL_PROCESS_KEPT", "kept", 1);
  // The given variable replaces the inherited one, while KORVENAL_PROCESS_KEPT passes through
  // untouched.
  auto process = shell(
      R"(echo "one $KORVENAL_PROCESS_TEST"; echo two >&2; echo "three $KORVENAL_PROCESS_KEPT")",
      {{"KORVENAL_PROCESS_TEST", "replaced"}});
  EXPECT_EQ(process.wait(), 0);
  EXPECT_EQ(output(), "one replaced\ntwo\nthree kept\n");
}

TEST_F(ProcessTest, StandardInputIsDeliveredWholeAndThenClosed) {
  const std::string input(300000, 'x');  // more than a pipe holds at once
  auto process = shell("cat");
  // cat ends only at end of input, so wait() below would hang if the pipe were left open.
  ASSERT_TRUE(process.write_stdin_and_close(input).has_value());
  EXPECT_FALSE(process.stdin_open());
  EXPECT_EQ(process.wait(), 0);
  EXPECT_EQ(output(), input);
}

TEST_F(ProcessTest, WritingToAChildThatHasGoneFailsWithoutKillingUs) {
  // The shell closes its input and exits, so no reader is left on the pipe. The write must come
  // back as EPIPE, 32, as a SIGPIPE left at its default would end the test program.
  auto process = shell("exec 0<&-; exit 0");
  ASSERT_EQ(process.wait(), 0);
  const auto written = process.write_stdin_and_close(std::string(100000, 'x'));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

TEST_F(ProcessTest, ExitCodesWaitingAndKilling) {
  auto exits = shell("exit 7");
  EXPECT_EQ(exits.wait(), 7);
  EXPECT_EQ(exits.try_wait(), 7);
  exits.terminate();  // ended already: nothing happens
  EXPECT_EQ(exits.wait(), 7);

  // exec puts sleep in the shell's place, so terminate() hits sleep itself.
  auto sleeps = shell("exec sleep 30");
  EXPECT_EQ(sleeps.try_wait(), std::nullopt);
  const auto before = std::chrono::steady_clock::now();
  sleeps.terminate();
  // A child ended by a signal reports 128 plus its number, here SIGKILL: 128 + 9 = 137.
  EXPECT_EQ(sleeps.wait(), 128 + 9);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(ProcessTest, ProgramThatCannotRunIsAnOsError) {
  auto out = create_output_file(dir_ / "out.log");
  ASSERT_TRUE(out.has_value());
  const auto missing = spawn_process({dir_ / "absent", {}, {}}, *out, *out);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A folder exists but cannot be executed, which gives EACCES, 13, and not ENOENT.
  const auto folder = spawn_process({dir_, {}, {}}, *out, *out);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "Permission denied (os error 13)");
}

TEST_F(ProcessTest, OutputFileIsEmptiedAndNeedsItsFolder) {
  std::ofstream(dir_ / "out.log") << "old run\n";
  shell("echo new").wait();
  EXPECT_EQ(output(), "new\n");
  const auto nowhere = create_output_file(dir_ / "missing" / "out.log");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error(), "No such file or directory (os error 2)");
}

TEST_F(ProcessTest, ChildSeesNoDescriptorsOfOurs) {
  // Holds open a descriptor that a child would inherit by default; it must not appear in the list.
  const testing::InheritableListener listener;
  auto process = shell("ls /proc/self/fd");
  EXPECT_EQ(process.wait(), 0);
  // 0, 1, 2 and the one ls opened to list the folder.
  EXPECT_EQ(output(), "0\n1\n2\n3\n");
}

}  // namespace
}  // namespace korvenal::os
