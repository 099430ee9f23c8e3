/*
 * Tests process starting on Windows by running this very test program as the child. Environment
 * variables set by a test tell the child what to do, and a constant initialized before main acts
 * on them and exits, so the child never runs tests itself. Results come back through a JSON file
 * or the exit code. The remaining tests check the paths the launcher derives.
 */
#include "launcher/system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "windows_test_kit.h"

namespace korvenal {
namespace {

namespace kit = testing::windows;
namespace fs = std::filesystem;

// A test sets one of these only for its own scope, and the child inherits it. With kArgsFile the
// child records its arguments; with the other two it probes a handle.
constexpr const char* kArgsFile = "KORVENAL_CHILD_ARGS";
constexpr const char* kProbedHandle = "KORVENAL_CHILD_HANDLE";
constexpr const char* kProbedFile = "KORVENAL_CHILD_HANDLE_FILE";

// Whether the handle value names, in this process, the file the parent opened.
bool holds_parents_file(const std::string& value, const std::string& file) {
  // An inherited handle keeps its numeric value in the child, so the number alone is enough to ask
  // about it.
  const auto handle = reinterpret_cast<HANDLE>(std::stoull(value));
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), MAX_PATH, 0);
  // Zero means the call failed, as for a value that is no file handle here. A length at or above
  // MAX_PATH means the buffer was too small and holds no usable path.
  if (length == 0 || length >= MAX_PATH) return false;
  path.resize(length);
  // Only the last component is compared, because the system returns the full path in its verbatim
  // form. The name also guards against an unrelated handle that happens to have the same number in
  // the child.
  return fs::path(path).filename() == fs::path(os::wide_from_utf8(file)).filename();
}

// As a child: write the arguments, or answer whether a handle of the parent's came along.
// Started as the elevated program otherwise (by the scheduler), end at once.
const bool kChildRun = [] {
  // Comes before the --elevated check below, so that a child given that switch still writes its
  // arguments when a test asks for them.
  if (auto file = kit::environment(kArgsFile)) {
    kit::write_own_arguments(os::wide_from_utf8(*file));
    std::_Exit(0);
  }
  if (auto handle = kit::environment(kProbedHandle)) {
    // Exit code 1 means the handle leaked, which run_program_quietly turns into false in the
    // parent.
    std::_Exit(holds_parents_file(*handle, kit::environment(kProbedFile).value_or("")) ? 1 : 0);
  }
  const auto args = kit::own_arguments();
  if (std::ranges::find(args, "--elevated") != args.end()) std::_Exit(0);
  return false;
}();

TEST(RunProgramQuietly, ArgumentsArriveAsGiven) {
  // Each list stresses command-line quoting: an empty argument, quotes, tabs, and backslashes
  // before a closing quote. In "C:\folder with blanks\" the last backslash must be doubled, or it
  // would escape the quote that ends the argument.
  const std::vector<std::vector<std::string>> cases = {
      {"/Create", "/TN", "Korvenal", "/XML", "C:\\Users\\A B\\Temp\\korvenal-task-7.xml", "/F"},
      {""},
      {"a \"quoted\" word", "tab\there"},
      {"C:\\folder with blanks\\", "ends\\\\", "\\\"", "\\\\\""},
      {"%1", "&|<>^", "Привет", "\xF0\x9F\x98\x80"},
  };
  for (const auto& args : cases) {
    testing::TempDir dir;
    const auto file = dir.path() / "args.json";
    const testing::ScopedEnv child(kArgsFile, os::utf8_from_wide(file.wstring()));
    EXPECT_TRUE(run_program_quietly(os::utf8_from_wide(kit::own_program().wstring()), args));
    EXPECT_EQ(testing::read_file(file), nlohmann::json(args).dump());
  }
}

// "cmd" without its extension must be found as well, and a program that cannot be started counts
// as false, just like exit code 3.
TEST(RunProgramQuietly, FoundByTheProgramSearchAndTrueOnlyForExitCodeZero) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {"cmd.exe", {"/c", "exit 0"}, true},
      {"cmd.exe", {"/c", "exit 3"}, false},
      {"cmd", {"/c", "exit 0"}, true},
      {"korvenal-no-such-program.exe", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_program_quietly(c.program, c.args), c.ok) << c.program << " " << c.args[0];
  }
}

TEST(RunProgramQuietly, TheProgramInheritsNoHandleOfOurs) {
  testing::TempDir dir;
  const auto file = dir.path() / "held.txt";
  // The handle is deliberately made inheritable. Without TRUE here it would stay behind whatever
  // the launcher did, and the test would pass for the wrong reason.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  os::OwnedHandle held(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid());
  const testing::ScopedEnv handle(kProbedHandle,
                                  std::to_string(reinterpret_cast<std::uintptr_t>(held.get())));
  const testing::ScopedEnv path(kProbedFile, os::utf8_from_wide(file.wstring()));
  // The probe itself must see the handle when it is passed on, or it proves nothing.
  ASSERT_TRUE(holds_parents_file(std::to_string(reinterpret_cast<std::uintptr_t>(held.get())),
                                 os::utf8_from_wide(file.wstring())));
  // True means exit code 0, the probe's answer that the handle did not come along.
  EXPECT_TRUE(run_program_quietly(os::utf8_from_wide(kit::own_program().wstring()), {}));
}

TEST(StartElevated, TheElevatedProgramGetsTheArguments) {
  testing::TempDir dir;
  const auto file = dir.path() / "args.json";
  const testing::ScopedEnv child(kArgsFile, os::utf8_from_wide(file.wstring()));
  // The last argument mixes a blank with a trailing backslash, so quoting is tested on this route
  // too.
  const std::vector<std::string> args = {"--elevated", "--connect", "--wait", "a b\\"};
  ASSERT_TRUE(start_elevated(kit::own_program(), args));
  EXPECT_EQ(kit::text_once_written(file), nlohmann::json(args).dump());
}

TEST(UserDataRoot, FromAppdata) {
  // An unset APPDATA gives no root at all, not a fallback folder.
  const struct {
    std::optional<std::string> appdata;
    std::optional<fs::path> root;
  } cases[] = {
      {"C:\\Users\\Ана\\AppData\\Roaming", fs::path(L"C:\\Users\\Ана\\AppData\\Roaming")},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const testing::ScopedEnv appdata("APPDATA", c.appdata);
    EXPECT_EQ(user_data_root(), c.root) << c.appdata.value_or("(unset)");
  }
}

TEST(CurrentExePath, IsThisProgram) {
  const auto path = current_exe_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, kit::own_program());
}

}  // namespace
}  // namespace korvenal
