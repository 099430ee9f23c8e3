#include "launcher/task.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "launcher/intent.h"
#include "launcher/system.h"
#include "windows_test_kit.h"

namespace korvenal {
namespace {

namespace kit = testing::windows;
namespace fs = std::filesystem;

// The stored definition, UTF-16 on Windows and UTF-8 under Wine.
std::string stored_task(const std::string& name) {
  // WINDIR has to be set, since the optional is dereferenced unchecked.
  const auto path = fs::path(os::wide_from_utf8(*kit::environment("WINDIR"))) / "System32" /
                    "Tasks" / os::wide_from_utf8(name);
  const auto bytes = testing::read_file(path);
  if (!bytes.starts_with("\xFF\xFE")) return bytes;
  // Two bytes of byte order mark are skipped and the rest is taken in pairs: a 12-byte file gives
  // five UTF-16 units. Without the mark the bytes are returned as they are.
  std::wstring wide((bytes.size() - 2) / 2, L'\0');
  std::memcpy(wide.data(), bytes.data() + 2, wide.size() * 2);
  return os::utf8_from_wide(wide);
}

// Create it before registering, so the task is deleted even when an ASSERT leaves the test early.
// The delete's result is ignored, because there may be no task to remove.
class ScopedTask {
 public:
  ~ScopedTask() { run_program_quietly("schtasks.exe", {"/Delete", "/TN", "Korvenal", "/F"}); }
};

// The temporary folder and the user carry letters outside the ANSI code page's reach.
TEST(ElevatedTask, SchtasksTakesTheDefinitionFromATemporaryFolderOfAnyName) {
  testing::TempDir dir;
  const auto temp = dir.path() / L"Временные файлы";
  fs::create_directories(temp);
  // TMP is the first variable Windows consults for the temporary folder, so the definition file
  // lands here.
  const testing::ScopedEnv tmp("TMP", os::utf8_from_wide(temp.wstring()));
  const testing::ScopedEnv user("USERNAME", "Ана");
  const ScopedTask task;
  const auto registered = register_elevated_task();
  ASSERT_TRUE(registered) << registered.error();
  // Finding the Cyrillic description intact shows that the scheduler read the definition in the
  // right encoding.
  EXPECT_NE(stored_task("Korvenal")
                .find("Korvenal VPN: запуск с правами администратора для полного туннеля"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(temp)) << "the definition file is removed";
}

TEST(IntentPaths, FollowAppdata) {
  const testing::ScopedEnv appdata("APPDATA", "C:\\Users\\Ана\\AppData\\Roaming");
  const fs::path folder(L"C:\\Users\\Ана\\AppData\\Roaming\\com.korvenal.desktop");
  EXPECT_EQ(launch_intent_path(), folder / "launch-intent.json");
  EXPECT_EQ(taken_intent_path(), folder / "launch-intent.taken.json");
  // Without APPDATA there is no data root, and both paths are empty optionals.
  const testing::ScopedEnv none("APPDATA", std::nullopt);
  EXPECT_EQ(launch_intent_path(), std::nullopt);
  EXPECT_EQ(taken_intent_path(), std::nullopt);
}

TEST(TaskUser, FromTheEnvironmentReadAsUnicode) {
  // The domain is optional, the name is not: a domain alone gives the error.
  const struct {
    std::optional<std::string> domain;
    std::optional<std::string> name;
    std::expected<std::string, std::string> user;
  } cases[] = {
      {"ОФИС", "Ана", std::string("ОФИС\\Ана")},
      {std::nullopt, "Ана", std::string("Ана")},
      {"ОФИС", std::nullopt, std::unexpected(std::string("no user"))},
  };
  for (const auto& c : cases) {
    const testing::ScopedEnv domain("USERDOMAIN", c.domain);
    const testing::ScopedEnv name("USERNAME", c.name);
    EXPECT_EQ(task_user(), c.user) << c.name.value_or("(unset)");
  }
}

// Wine's scheduler answers /Query and /Run without starting anything, so the intent is never
// taken: after its looks the relaunch gives up and leaves no intent behind.
TEST(RelaunchViaTask, AnIntentNobodyTakesIsRemoved) {
  testing::TempDir dir;
  const testing::ScopedEnv appdata("APPDATA", os::utf8_from_wide(dir.path().wstring()));
  const ScopedTask task;
  // Without a registered task the relaunch would stop at its query and the test would not reach
  // the intent.
  ASSERT_TRUE(register_elevated_task());
  EXPECT_FALSE(relaunch_via_task({"--connect", "--wait"}));
  EXPECT_FALSE(fs::exists(dir.path() / "com.korvenal.desktop" / "launch-intent.json"));
}

// Without its intent the elevated instance would start without "--connect": the task is not
// run, so the caller takes the road with the switches on the command line.
TEST(RelaunchViaTask, AnIntentThatCannotBeWrittenRunsNoTask) {
  testing::TempDir dir;
  const auto file = dir.path() / "file";
  std::ofstream(file) << "in the way";
  const ScopedTask task;
  ASSERT_TRUE(register_elevated_task());
  for (const auto& appdata :
       {std::optional(os::utf8_from_wide(file.wstring())), std::optional<std::string>()}) {
    const testing::ScopedEnv set("APPDATA", appdata);
    EXPECT_FALSE(relaunch_via_task({"--connect", "--wait"})) << appdata.value_or("(unset)");
  }
}

}  // namespace
}  // namespace korvenal
