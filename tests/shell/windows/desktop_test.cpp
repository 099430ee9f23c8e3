/*
 * Checks the Windows desktop parts against the real registry, folders, events and processes. For
 * tests that need a second process, the test program starts itself again: a variable set
 * beforehand with ScopedEnv tells the child its job. The child does that job while its globals are
 * initialised, in kChildRun, and ends there before any test runs. Its exit code or a file it wrote
 * carries the result back to the test.
 */
#include "shell/windows/desktop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <future>

#include "shell/process.h"
#include "shell/single_instance.h"
#include "windows_test_kit.h"

namespace korvenal::shell {
namespace {

namespace kit = testing::windows;
namespace fs = std::filesystem;

constexpr const char* kClaim = "KORVENAL_CHILD_CLAIM";
// The value is the path of the file to which the restarted process writes its arguments.
constexpr const char* kRestart = "KORVENAL_CHILD_RESTART";
constexpr const char* kRestarted = "KORVENAL_CHILD_RESTARTED";

// Exit codes of a child that claims the instance.
constexpr int kHandedOver = 10;
// These codes stay clear of 0 and 1, with which an ordinary test run ends, so a child that ran the
// tests by mistake cannot pass for one that claimed.
constexpr int kBecameFirst = 11;
constexpr int kClaimFailed = 12;

int claim_as_child(const std::string& name) {
  std::error_code error;
  // With the error code, an unreadable current folder gives an empty path instead of an exception.
  auto claim = claim_instance(name, {original_args(), fs::current_path(error).string()});
  if (!claim) return kClaimFailed;
  return claim->has_value() ? kBecameFirst : kHandedOver;
}

// As a child: claim the instance, or restart and write the arguments the new image got.
const bool kChildRun = [] {
  if (auto name = kit::environment(kClaim)) std::_Exit(claim_as_child(*name));
  if (auto file = kit::environment(kRestart)) {
    // The process after the restart finds this marker and writes its arguments. Without the marker
    // it would restart itself again and again.
    if (kit::environment(kRestarted)) {
      kit::write_own_arguments(os::wide_from_utf8(*file));
      std::_Exit(0);
    }
    // The name must stay the same as in kRestarted, spelled here as a wide string.
    SetEnvironmentVariableW(L"KORVENAL_CHILD_RESTARTED", L"1");
    exec_self();
    // Reached only when the restart failed; the test expects 0.
    std::_Exit(1);
  }
  return false;
}();

std::string unique(const char* what) {
  return std::string("korvenal-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

// A text value of the current user's key, or none.
std::optional<std::wstring> user_text(const std::wstring& key, const wchar_t* name) {
  // The first call only asks for the size, the second fetches the text. A missing value or one of
  // another type gives none, and a null name reads the key's default value.
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(),
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size counts bytes with the terminator: "ab" takes 6, which makes 3 characters and leaves
  // 2.
  value.resize(bytes / sizeof(wchar_t) - 1);  // without the terminating NUL
  return value;
}

// A key of the current user's that a test makes and removes again.
class ScopedUserKey {
 public:
  explicit ScopedUserKey(std::wstring key) : key_(std::move(key)) {}
  // Takes the subkeys along and also runs when an ASSERT leaves the test early. The result is
  // ignored, so a key that was never made does no harm.
  ~ScopedUserKey() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
  ScopedUserKey(const ScopedUserKey&) = delete;
  ScopedUserKey& operator=(const ScopedUserKey&) = delete;
  const std::wstring& key() const { return key_; }

 private:
  std::wstring key_;
};

TEST(Autostart, TheRunValueIsWrittenReadBackAndRemoved) {
  Config config;
  config.product_name = unique("autostart");
  const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const auto name = os::wide_from_utf8(config.product_name);
  auto autostart = windows::make_autostart(config, {"--minimized"});

  ASSERT_TRUE(autostart->enable());
  // The program's path is quoted so that a blank in it does not split the command; the switch
  // follows outside the quotes.
  EXPECT_EQ(user_text(run, name.c_str()), L"\"" + kit::own_program().wstring() + L"\" --minimized");
  EXPECT_EQ(autostart->is_enabled(), true);

  ASSERT_TRUE(autostart->disable());
  EXPECT_EQ(user_text(run, name.c_str()), std::nullopt);
  EXPECT_EQ(autostart->is_enabled(), false);
  EXPECT_TRUE(autostart->disable()) << "removing a missing value is no failure";
}

// Read back from the registry only: Wine's shell looks up URL handlers in the machine's classes
// and never in the user's, so a link of the scheme cannot be opened through it here.
TEST(UrlScheme, TheKeysAreWrittenForTheCurrentUser) {
  const auto scheme = unique("scheme");
  const ScopedUserKey classes(L"Software\\Classes\\" + os::wide_from_utf8(scheme));
  const auto exe = kit::own_program();
  ASSERT_TRUE(windows::register_url_scheme("Korvenal", exe, scheme));

  const auto program = L"\"" + exe.wstring() + L"\"";
  EXPECT_EQ(user_text(classes.key(), nullptr), L"URL:Korvenal Protocol");
  // The value has to exist, though it is empty: Windows takes its presence as the mark of a URL
  // handler. A missing one would read as none and fail here.
  EXPECT_EQ(user_text(classes.key(), L"URL Protocol"), L"");
  EXPECT_EQ(user_text(classes.key() + L"\\DefaultIcon", nullptr), program + L",0");
  // The quotes round %1 keep a link with a blank in one argument.
  EXPECT_EQ(user_text(classes.key() + L"\\shell\\open\\command", nullptr), program + L" \"%1\"");
}

TEST(UrlScheme, OnlySchemeNamesBecomeKeys) {
  // A name must begin with a letter, and a backslash would reach into another registry key. The
  // test above shows that hyphens and later digits are accepted.
  for (const char* scheme : {"", "1abc", "a\\b", "a b", "a:b", "..\\x"}) {
    auto done = windows::register_url_scheme("Korvenal", kit::own_program(), scheme);
    ASSERT_FALSE(done) << scheme;
    EXPECT_EQ(done.error(), std::string("not a URL scheme: ") + scheme);
  }
}

// Only refusals: an allowed link would go through Wine to the host's own browser.
TEST(Opener, RefusesEverythingButWebMailAndTelephoneLinks) {
  auto opener = windows::make_opener();
  // Even the program's own korvenal: scheme is refused, as are paths and bare program names, which
  // a shell open could start.
  for (const char* url : {"file:///C:/Windows/win.ini", "javascript:alert(1)", "korvenal://add/x",
                          "ms-settings:privacy", "C:\\Windows\\notepad.exe", "\\\\host\\share\\x",
                          "notepad.exe", "ftp://example.test/", ""}) {
    auto opened = opener->open_url(url);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error(), std::string("not allowed to open ") + url);
  }
}

TEST(Folders, RoamingForDataAndLocalForTheWebView) {
  const auto roaming = windows::app_data_dir("com.korvenal.desktop");
  const auto local = windows::local_data_dir("com.korvenal.desktop");
  ASSERT_TRUE(roaming && local);
  EXPECT_EQ(roaming->filename(), "com.korvenal.desktop");
  EXPECT_EQ(roaming->parent_path(), fs::path(os::wide_from_utf8(*kit::environment("APPDATA"))));
  EXPECT_EQ(local->parent_path(), fs::path(os::wide_from_utf8(*kit::environment("LOCALAPPDATA"))));
}

TEST(SingleInstance, ASecondStartInAnotherProcessHandsItsArgumentsOver) {
  const auto name = unique("instance");
  auto first = claim_instance(name, {{"k"}, "C:\\"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->has_value());

  // Set before the child starts, because the child inherits its environment at that moment.
  const testing::ScopedEnv claim(kClaim, name);
  kit::Child second(kit::own_program(), L"korvenal://add/x --minimized \"a b\"");
  ASSERT_TRUE(second.started());
  auto got = (*first)->accept();
  ASSERT_TRUE(got) << got.error();
  // The child hands over its whole command line, program path first, with the quotes resolved: "a
  // b" arrives as one argument.
  const std::vector<std::string> expected = {os::utf8_from_wide(kit::own_program().wstring()),
                                             "korvenal://add/x", "--minimized", "a b"};
  EXPECT_EQ(got->args, expected);
  EXPECT_EQ(second.wait(), kHandedOver);

  // The listener takes the next start as well.
  kit::Child third(kit::own_program(), L"--connect");
  ASSERT_TRUE((*first)->accept());
  EXPECT_EQ(third.wait(), kHandedOver);
}

TEST(SingleInstance, AHandOverFarLongerThanThePipesBufferArrivesWhole) {
  const auto name = unique("long");
  auto first = claim_instance(name, {{"k"}, "C:\\"});
  ASSERT_TRUE(first && first->has_value());
  // 300 * 1024 makes one argument of 307200 characters. The short one after it shows that reading
  // does not stop at the end of the long one.
  const Handover long_start{{"k", std::string(300 * 1024, 'x'), "korvenal://add/y"}, "C:\\"};
  auto second = std::async(std::launch::async, [&] { return claim_instance(name, long_start); });
  auto got = (*first)->accept();
  ASSERT_TRUE(got) << got.error();
  // Stops the test here, because the next line indexes the list.
  ASSERT_EQ(got->args.size(), 3u);
  EXPECT_EQ(got->args[1].size(), long_start.args[1].size());
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing both long lists.
  EXPECT_TRUE(got->args == long_start.args) << "the arguments differ";
  auto handed = second.get();
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_FALSE(handed->has_value());
}

TEST(SingleInstance, AStartAfterTheFirstHasEndedIsTheFirstItself) {
  const auto name = unique("ended");
  {
    auto first = claim_instance(name, {{"k"}, "C:\\"});
    ASSERT_TRUE(first && first->has_value());
  }
  const testing::ScopedEnv claim(kClaim, name);
  kit::Child later(kit::own_program(), L"");
  EXPECT_EQ(later.wait(), kBecameFirst);
}

TEST(SingleInstance, TheListenerWaitsOnAnEventThatAConnectingStartSets) {
  const auto name = unique("event");
  auto first = claim_instance(name, {{"k"}, "C:\\"});
  ASSERT_TRUE(first && first->has_value());
  const auto event = reinterpret_cast<HANDLE>((*first)->wait_handle());
  // A timeout of 0 only looks at the event: nobody has connected yet, so it must not be set.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  const testing::ScopedEnv claim(kClaim, name);
  kit::Child second(kit::own_program(), L"");
  // Waits until the child connects; only then is accept() called, as a loop waiting on this handle
  // would do.
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE((*first)->accept());
  EXPECT_EQ(second.wait(), kHandedOver);
}

TEST(InstanceName, PerUserAndPerDataFolder) {
  const auto name = windows::instance_name("com.korvenal.desktop", L"C:\\Users\\a\\AppData");
  // Same identifier, other folder, and letters outside ASCII: it must still give a valid name, and
  // a different one.
  const auto other = windows::instance_name("com.korvenal.desktop", L"D:\\Данные");
  ASSERT_TRUE(name && other);
  EXPECT_TRUE(name->starts_with("com.korvenal.desktop.instance.S-1-5-")) << *name;
  EXPECT_NE(*name, *other);
  // A name the system takes for a mutex and a pipe, and whose holder the next claim meets.
  auto first = claim_instance(*name, {{"k"}, "C:\\"});
  ASSERT_TRUE(first && first->has_value()) << (first ? "" : first.error());
}

TEST(Restart, TheNewProcessGetsTheOriginalCommandLine) {
  testing::TempDir dir;
  const auto file = dir.path() / "args.json";
  const testing::ScopedEnv restart(kRestart, os::utf8_from_wide(file.wstring()));
  kit::Child child(kit::own_program(), L"--minimized \"korvenal://add/a b\"");
  // This covers only the process the test started. The restarted one may still be writing, so the
  // file is read through text_once_written.
  EXPECT_EQ(child.wait(), 0u);
  // The program's path is left out, and the argument with the blank is still one piece after the
  // restart.
  EXPECT_EQ(kit::text_once_written(file),
            nlohmann::json({"--minimized", "korvenal://add/a b"}).dump());
}

}  // namespace
}  // namespace korvenal::shell
