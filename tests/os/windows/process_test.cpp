#include "os/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/random.h"

namespace korvenal::os {
namespace {

namespace fs = std::filesystem;

fs::path helper_program() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path() / "os_child.exe";
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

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
    ASSERT_EQ(process.wait(), 0) << "the runtimes disagree on [" << arg << "]";
    EXPECT_EQ(output(), arg + '\0') << "[" << arg << "]";
  }
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), cases.begin(), cases.end());
  auto process = child(all);
  ASSERT_EQ(process.wait(), 0);
  std::string joined;
  for (const auto& arg : cases) joined += arg + '\0';
  EXPECT_EQ(output(), joined);
}

TEST_F(ProcessTest, EnvironmentReplacesAVariableWhateverItsCase) {
  ::SetEnvironmentVariableW(L"KORVENAL_PROCESS_TEST", L"inherited");
  ::SetEnvironmentVariableW(L"KORVENAL_PROCESS_KEPT", L"kept");
  auto replaced = child({"env", "KORVENAL_PROCESS_TEST"}, {{"korvenal_Process_Test", "new"}});
  EXPECT_EQ(replaced.wait(), 0);
  EXPECT_EQ(output(), "korvenal_Process_Test=new\n");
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
  EXPECT_EQ(output(), "one\ntwo\nthree\n");
}

TEST_F(ProcessTest, StandardInputIsDeliveredWholeAndThenClosed) {
  std::string input(300000, 'x');  // more than a pipe holds at once
  for (std::size_t i = 0; i < input.size(); i += 997) input[i] = static_cast<char>('a' + i % 26);
  auto process = child({"cat"});
  ASSERT_TRUE(process.write_stdin_and_close(input).has_value());
  EXPECT_FALSE(process.stdin_open());
  EXPECT_EQ(process.wait(), 0);
  EXPECT_EQ(output(), input);
}

TEST_F(ProcessTest, WritingToAChildThatHasGoneFails) {
  auto process = child({"exit", "0"});
  ASSERT_EQ(process.wait(), 0);
  const auto written = process.write_stdin_and_close(std::string(100000, 'x'));
  ASSERT_FALSE(written.has_value());
  // Windows reports a pipe without a reader as "being closed"; Wine as "ended".
  EXPECT_TRUE(written.error() == os_error_text(ERROR_NO_DATA) ||
              written.error() == os_error_text(ERROR_BROKEN_PIPE))
      << written.error();
  EXPECT_FALSE(process.stdin_open());
}

TEST_F(ProcessTest, ExitCodesWaitingAndKilling) {
  struct Case {
    const char* code;
    int expected;
  };
  for (const Case c : {Case{"0", 0}, Case{"7", 7}, Case{"255", 255}, Case{"-1", -1}}) {
    auto exits = child({"exit", c.code});
    EXPECT_EQ(exits.wait(), c.expected) << c.code;
    EXPECT_EQ(exits.try_wait(), c.expected) << c.code;
    exits.terminate();  // ended already: nothing happens
    EXPECT_EQ(exits.wait(), c.expected) << c.code;
  }
  auto sleeps = child({"sleep"});
  EXPECT_GT(sleeps.id(), 0);
  EXPECT_EQ(sleeps.try_wait(), std::nullopt);
  sleeps.terminate();
  EXPECT_EQ(sleeps.wait(), 1);
}

TEST_F(ProcessTest, ProgramThatCannotRunIsAnOsError) {
  auto out = create_output_file(dir_ / "out.log");
  ASSERT_TRUE(out.has_value());
  const auto missing = spawn_process({dir_ / "absent.exe", {}, {}}, *out, *out);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), os_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
  std::ofstream(dir_ / "not-a-program.exe") << "text";
  const auto text = spawn_process({dir_ / "not-a-program.exe", {}, {}}, *out, *out);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), os_error_text(ERROR_BAD_EXE_FORMAT));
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
  fs::remove(dir_ / "held.log", error);
  EXPECT_FALSE(error) << error.message();
  const auto nowhere = create_output_file(dir_ / "missing" / "out.log");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error(), os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProcessTest, ChildInheritsOnlyItsStandardHandles) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const auto marker = dir_ / "marker.txt";
  const HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(file));
  auto process = child({"handle-path", value});
  EXPECT_EQ(process.wait(), 0);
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
  while (!fs::exists(dir / "child.pid", error)) {
    if (helper.try_wait() && !fs::exists(dir / "child.pid", error)) return nullptr;
    ::Sleep(20);
  }
  std::ifstream in(dir / "child.pid");
  DWORD pid = 0;
  in >> pid;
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
    fs::remove(dir_ / "child.pid");
    auto parent = child({c.mode, dir_.string()});
    const HANDLE grandchild = open_child_of(parent, dir_);
    ASSERT_NE(grandchild, nullptr) << c.what;
    if (c.kill_parent) {
      EXPECT_EQ(::WaitForSingleObject(grandchild, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      parent.terminate();
    }
    EXPECT_EQ(parent.wait(), c.kill_parent ? 1 : 0) << c.what;
    // The limit guards against a hang only; a child that outlives its parent never ends.
    const bool ended = ::WaitForSingleObject(grandchild, kHangGuardMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << c.what << ": the child outlived its parent";
    if (!ended) ::TerminateProcess(grandchild, 1);
    ::CloseHandle(grandchild);
  }
}

}  // namespace
}  // namespace korvenal::os
