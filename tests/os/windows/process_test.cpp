/*
 * Starts real child processes through spawn_process and judges them by exit code and by what they
 * wrote to a file. The fixture's child() runs the os_child helper, whose first argument selects
 * what it does; the test then calls wait() and reads output(), in that order, because the file is
 * complete only once the child has ended. Tests that expect the start to fail, or that run several
 * children at once, call spawn_process themselves. The last ones look at which handles a child
 * receives and at whether it dies with its parent.
 */
#include "os/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "os/error.h"
#include "os/random.h"
#include "os/windows/win32.h"
#include "test_env.h"

namespace korvenal::os {
namespace {

namespace fs = std::filesystem;

// The helper must lie in the same folder as the test program, under exactly this name.
fs::path helper_program() {
  return fs::path(module_path()).parent_path() / "os_child.exe";
}

std::string read_all(const fs::path& file) {
  // Text mode would turn CR LF into LF and stop at a Ctrl-Z, hiding differences in what the child
  // wrote.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a folder of its own with a random name, so test programs running side by side
// never share an out.log. Removal at the end is a best effort: an error there does not fail the
// test.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvenal-process-" + new_uuid_v4().value());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string output() const { return read_all(dir_ / "out.log"); }

  // Starts the helper with both output streams going to out.log. The file is created anew on each
  // call, so output() shows the latest child alone; wait for one child and read its output before
  // starting the next.
  Process child(std::vector<std::string> args, std::vector<EnvironmentVariable> env = {}) {
    auto out = create_output_file(dir_ / "out.log");
    EXPECT_TRUE(out.has_value()) << out.error();
    auto errors = out->duplicate();
    EXPECT_TRUE(errors.has_value()) << errors.error();
    auto process =
        spawn_process({helper_program(), std::move(args), std::move(env)}, *out, *errors);
    EXPECT_TRUE(process.has_value()) << process.error();
    return std::move(*process);
  }

  fs::path dir_;
};

// Windows hands a child one command line, not a list, so each argument has to be quoted such that
// the child's parser gets it back. The cases mix what that parser treats specially: blanks,
// quotes, and backslashes before a quote or at the end.
TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> cases = {
      "plain",
      "",
      "two words",
      " ",
      "tab\there",
      "line\nfeed",
      "vertical\vtab",
      "\"",
      "\"\"",
      "quote\"inside",
      "\\",
      "\\\\",
      "C:\\folder\\",
      "C:\\with space\\",
      "back\\\"quote",
      "back\\\\\"quotes two",
      "\\\\server\\share\\file",
      "trailing\\\\\\",
      "ends in quote\"",
      "\"starts with quote",
      "--flag=\"quoted value\"",
      "a\\\\b c\\\\",
      "&|<>^%PATH%!",
      "Привет, мир",
      "emoji 😀",
  };
  for (const auto& arg : cases) {
    auto process = child({"args", arg});
    // The helper splits its command line in two ways, by the C runtime and by CommandLineToArgvW,
    // and exits with 3 when the results differ.
    ASSERT_EQ(process.wait(), 0) << "the runtimes disagree on [" << arg << "]";
    // The null after each argument makes an empty one visible: "" gives one null byte, while a
    // dropped argument gives no output.
    EXPECT_EQ(output(), arg + '\0') << "[" << arg << "]";
  }
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), cases.begin(), cases.end());
  // All cases in one command line show that no argument runs into its neighbour.
  auto process = child(all);
  ASSERT_EQ(process.wait(), 0);
  std::string joined;
  for (const auto& arg : cases) joined += arg + '\0';
  EXPECT_EQ(output(), joined);
}

TEST_F(ProcessTest, EnvironmentReplacesAVariableWhateverItsCase) {
  ::SetEnvironmentVariableW(L"KORVENAL_PROCESS_TEST", L"inherited");
  ::SetEnvironmentVariableW(L"KORVENAL_PROCESS_KEPT", L"kept");
  // The helper prints every entry whose name matches regardless of case, so an inherited entry
  // left beside the new one would show up as a second line. The spelling of the new name is the
  // one kept.
  auto replaced = child({"env", "KORVENAL_PROCESS_TEST"}, {{"korvenal_Process_Test", "new"}});
  EXPECT_EQ(replaced.wait(), 0);
  EXPECT_EQ(output(), "korvenal_Process_Test=new\n");
  // Adding an unrelated variable must leave the inherited ones in place.
  auto kept = child({"env", "KORVENAL_PROCESS_KEPT"}, {{"KORVENAL_PROCESS_ADDED", "ü"}});
  EXPECT_EQ(kept.wait(), 0);
  EXPECT_EQ(output(), "KORVENAL_PROCESS_KEPT=kept\n");
  auto added = child({"env", "KORVENAL_PROCESS_ADDED"}, {{"KORVENAL_PROCESS_ADDED", "ü"}});
  EXPECT_EQ(added.wait(), 0);
  EXPECT_EQ(output(), "KORVENAL_PROCESS_ADDED=ü\n");
  ::SetEnvironmentVariableW(L"KORVENAL_PROCESS_TEST", nullptr);
  ::SetEnvironmentVariableW(L"KORVENAL_PROCESS_KEPT", nullptr);
}

TEST_F(ProcessTest, OutputAndErrorsShareOneFilePosition) {
  auto process = child({"streams"});
  EXPECT_EQ(process.wait(), 0);
  // With separate positions, "two" would be written at offset 0 over "one" and "three" at offset
  // 4, leaving "two\nthree\n".
  EXPECT_EQ(output(), "one\ntwo\nthree\n");
}

TEST_F(ProcessTest, StandardInputIsDeliveredWholeAndThenClosed) {
  std::string input(300000, 'x');  // more than a pipe holds at once
  // Marks every 997th byte with a letter that depends on its position, such as 'j' at 997 (997 %
  // 26 is 9). A block that is lost, repeated or moved then changes the content, which a run of
  // equal bytes would not show.
  for (std::size_t i = 0; i < input.size(); i += 997) input[i] = static_cast<char>('a' + i % 26);
  auto process = child({"cat"});
  // The helper copies while it reads, so it keeps emptying the pipe during this write. Closing
  // afterwards is what ends its loop; with the pipe left open, wait() below would not return.
  ASSERT_TRUE(process.write_stdin_and_close(input).has_value());
  EXPECT_FALSE(process.stdin_open());
  EXPECT_EQ(process.wait(), 0);
  EXPECT_EQ(output(), input);
}

// A child that also held the writing end of another child's pipe would keep that pipe open, and
// its sibling would not see the end of its input in time.
TEST_F(ProcessTest, ChildrenStartedAtOnceEachReadTheirOwnInputToItsEnd) {
  // Starts racing at the first start share one job; each child gets its own pipe and file.
  constexpr int kChildren = 6;
  std::vector<std::thread> starters;
  // Sized before the threads start, so each one writes to its own element without a lock. They
  // record text here, and the main thread does the checking after the joins.
  std::vector<std::string> failures(kChildren);
  for (int i = 0; i < kChildren; ++i) {
    starters.emplace_back([&, i] {
      const auto log = dir_ / ("cat-" + std::to_string(i) + ".log");
      // Length and letter both depend on the child: number 0 gets 100000 times 'a', number 5 gets
      // 100005 times 'f'. Mixed-up pipes or files therefore cannot compare equal.
      const std::string input(100000 + i, static_cast<char>('a' + i));
      auto out = create_output_file(log);
      auto process = out ? spawn_process({helper_program(), {"cat"}, {}}, *out, *out)
                         : std::unexpected(out.error());
      if (!process) {
        failures[i] = process.error();
        return;
      }
      *out = OutputFile{};
      if (auto written = process->write_stdin_and_close(input); !written) {
        failures[i] = written.error();
      } else if (process->wait() != 0 || read_all(log) != input) {
        failures[i] = "wrong output";
      }
    });
  }
  for (auto& starter : starters) starter.join();
  for (int i = 0; i < kChildren; ++i) EXPECT_EQ(failures[i], "") << "child " << i;
}

TEST_F(ProcessTest, WritingToAChildThatHasGoneFails) {
  auto process = child({"exit", "0"});
  // The child must be gone before the write, otherwise some of the data could still be accepted by
  // the pipe.
  ASSERT_EQ(process.wait(), 0);
  const auto written = process.write_stdin_and_close(std::string(100000, 'x'));
  ASSERT_FALSE(written.has_value());
  // Windows reports a pipe without a reader as "being closed"; Wine as "ended".
  EXPECT_TRUE(written.error() == os_error_text(ERROR_NO_DATA) ||
              written.error() == os_error_text(ERROR_BROKEN_PIPE))
      << written.error();
  // A failed write closes the pipe as well.
  EXPECT_FALSE(process.stdin_open());
}

TEST_F(ProcessTest, ExitCodesWaitingAndKilling) {
  struct Case {
    const char* code;
    int expected;
  };
  // Exit codes are unsigned 32-bit numbers in Windows, so "-1" travels as 4294967295 and has to
  // come back as -1.
  for (const Case c : {Case{"0", 0}, Case{"7", 7}, Case{"255", 255}, Case{"-1", -1}}) {
    auto exits = child({"exit", c.code});
    EXPECT_EQ(exits.wait(), c.expected) << c.code;
    // The code stays available after the first wait(), however often and by whichever call it is
    // asked for.
    EXPECT_EQ(exits.try_wait(), c.expected) << c.code;
    exits.terminate();  // ended already: nothing happens
    EXPECT_EQ(exits.wait(), c.expected) << c.code;
  }
  auto sleeps = child({"sleep"});
  EXPECT_GT(sleeps.id(), 0);
  // No value means still running, which is distinct from an exit code of 0.
  EXPECT_EQ(sleeps.try_wait(), std::nullopt);
  sleeps.terminate();
  // A child ended by terminate() reports 1.
  EXPECT_EQ(sleeps.wait(), 1);
}

// Each row is a start that fails in its own way, and the error must be the text of the system's
// code for it. The bare name cmd.exe exists in a folder on PATH, so "not found" shows that no
// search took place.
TEST_F(ProcessTest, ProgramThatCannotRunIsAnOsError) {
  auto out = create_output_file(dir_ / "out.log");
  ASSERT_TRUE(out.has_value());
  std::ofstream(dir_ / "not-a-program.exe") << "text";
  struct Case {
    const char* what;
    fs::path program;
    DWORD error;
    DWORD wine_error = 0;  // none: the same
  };
  const Case cases[] = {
      {"missing", dir_ / "absent.exe", ERROR_FILE_NOT_FOUND},
      {"missing folder", dir_ / "absent" / "program.exe", ERROR_PATH_NOT_FOUND},
      {"not searched for on PATH", "cmd.exe", ERROR_FILE_NOT_FOUND},
      {"a folder", dir_, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE},
      {"not a program", dir_ / "not-a-program.exe", ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    const auto started = spawn_process({c.program, {}, {}}, *out, *out);
    ASSERT_FALSE(started.has_value()) << c.what;
    // A row without a Wine code of its own has 0 there and uses the Windows code on both.
    const DWORD expected = testing::under_wine() && c.wine_error != 0 ? c.wine_error : c.error;
    EXPECT_EQ(started.error(), os_error_text(static_cast<int>(expected))) << c.what;
  }
}

// A batch file is run by cmd.exe, which reads its command line by other rules than a normal
// program, so quoting that suits a program does not protect the arguments there.
TEST_F(ProcessTest, BatchFilesAreRefused) {
  auto out = create_output_file(dir_ / "out.log");
  ASSERT_TRUE(out.has_value());
  const auto marker = dir_ / "ran.txt";
  // Windows ignores case in file names and drops trailing dots and spaces, so "run.bat. " opens
  // run.bat. A check of the plain extension would miss the last two names.
  for (const char* name : {"run.bat", "run.CMD", "run.bat. ", "run.cmd..."}) {
    std::ofstream(dir_ / "run.bat") << "@echo ran > \"" << marker.string() << "\"\r\n";
    std::ofstream(dir_ / "run.cmd") << "@echo ran > \"" << marker.string() << "\"\r\n";
    // To cmd.exe an unquoted & separates commands, so "echo injected" would be run as a second
    // one.
    const auto batch = spawn_process({dir_ / name, {"&", "echo", "injected"}, {}}, *out, *out);
    ASSERT_FALSE(batch.has_value()) << name;
    EXPECT_EQ(batch.error(), os_error_text(ERROR_BAD_EXE_FORMAT)) << name;
    // Either script would create this file if it ran.
    EXPECT_FALSE(fs::exists(marker)) << name;
  }
}

TEST_F(ProcessTest, OutputFileIsEmptiedSharedAndNeedsItsFolder) {
  std::ofstream(dir_ / "out.log") << "old run\n";
  child({"streams"}).wait();
  EXPECT_EQ(output(), "one\ntwo\nthree\n");
  // Readers and deleting are allowed while the file is open for a child.
  auto open = create_output_file(dir_ / "held.log");
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(read_all(dir_ / "held.log"), "");
  std::error_code error;
  // Windows refuses to delete an open file unless it was opened with sharing for deletion.
  fs::remove(dir_ / "held.log", error);
  EXPECT_FALSE(error) << error.message();
  const auto nowhere = create_output_file(dir_ / "missing" / "out.log");
  ASSERT_FALSE(nowhere.has_value());
  // The missing parent folder is reported, not created.
  EXPECT_EQ(nowhere.error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

// Opens a file with an inheritable handle and lets the helper look for it under the same number.
// An inherited handle keeps its value in the child, so passing the number as text is enough.
TEST_F(ProcessTest, ChildInheritsOnlyItsStandardHandles) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const auto marker = dir_ / "marker.txt";
  const HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(file));
  auto process = child({"handle-path", value});
  EXPECT_EQ(process.wait(), 0);
  // The helper exits with 0 whether or not the handle names a file, so the empty output is the
  // actual result.
  EXPECT_EQ(output(), "");

  // The check itself sees a handle that a plain start hands down.
  std::wstring line = L"\"" + helper_program().wstring() + L"\" handle-path " +
                      std::wstring(value.begin(), value.end());
  const auto report = dir_ / "plain.log";
  const HANDLE out = ::CreateFileW(report.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  PROCESS_INFORMATION plain{};
  // TRUE hands down every inheritable handle, the opposite of what is expected above.
  // CreateProcessW may write to the command line, hence the modifiable buffer.
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &plain));
  ::WaitForSingleObject(plain.hProcess, INFINITE);
  ::CloseHandle(plain.hThread);
  ::CloseHandle(plain.hProcess);
  ::CloseHandle(out);
  ::CloseHandle(file);
  EXPECT_TRUE(read_all(report).ends_with("marker.txt")) << read_all(report);
}

constexpr DWORD kHangGuardMs = 60000;

// The child that the helper started, once it has written the child's id; none when the
// helper ended without it.
HANDLE open_child_of(Process& helper, const fs::path& dir) {
  std::error_code error;
  // The helper writes the id under another name and then renames the file, so once child.pid
  // exists its content is complete.
  while (!fs::exists(dir / "child.pid", error)) {
    // The second look is needed because the helper may write the file and end between the check
    // above and try_wait().
    if (helper.try_wait() && !fs::exists(dir / "child.pid", error)) return nullptr;
    ::Sleep(20);
  }
  std::ifstream in(dir / "child.pid");
  DWORD pid = 0;
  in >> pid;
  // Opened with the rights to wait for the child and to end it. The caller closes the handle.
  return ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
}

TEST_F(ProcessTest, ChildEndsWithTheProgramThatStartedIt) {
  struct Case {
    const char* what;
    const char* mode;
    bool kill_parent;
  };
  for (const Case c :
       {Case{"parent killed", "parent", true}, Case{"parent returned", "parent-exits", false}}) {
    // A file left by the first round would lead the second one to the wrong child.
    fs::remove(dir_ / "child.pid");
    auto parent = child({c.mode, dir_.string()});
    const HANDLE grandchild = open_child_of(parent, dir_);
    ASSERT_NE(grandchild, nullptr) << c.what;
    if (c.kill_parent) {
      // Shows that the child is alive before its parent is killed. In the other case the parent
      // may have ended already, so nothing can be said about the child here.
      EXPECT_EQ(::WaitForSingleObject(grandchild, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      parent.terminate();
    }
    EXPECT_EQ(parent.wait(), c.kill_parent ? 1 : 0) << c.what;
    // The limit guards against a hang only; a child that outlives its parent never ends.
    const bool ended = ::WaitForSingleObject(grandchild, kHangGuardMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << c.what << ": the child outlived its parent";
    // The child sleeps for ever, so a survivor has to be ended by hand.
    if (!ended) ::TerminateProcess(grandchild, 1);
    ::CloseHandle(grandchild);
  }
}

}  // namespace
}  // namespace korvenal::os
