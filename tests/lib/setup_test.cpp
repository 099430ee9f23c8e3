#include <gtest/gtest.h>

#include <regex>

#include "launcher/intent.h"
#include "lib/core_search.h"
#include "lib_fixture.h"
#include "proxy_read_back.h"
#include "state/proxy_record.h"
#include "state/tray.h"
#include "sysproxy/system_proxy.h"
#include "util/profile.h"

namespace korvenal {
namespace {

using testing::LibTest;
using testing::read_file;
using testing::read_lines;
using testing::write_file;

// Fixes the version digit at 4 and the variant digit at 8, 9, a or b, in lower case only.
// regex_match needs the whole string to fit, so braces around the id would fail too.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class Setup : public LibTest {
 protected:
  // Reads the file back from disk instead of asking the state, so a profile that was repaired in
  // memory but never saved is noticed. An unreadable profile records a failure and yields a
  // default one, which lets the test run on without touching an empty optional.
  Profile saved_profile() {
    auto profile = read_profile(read_file(data_dir() / "profile.json"));
    EXPECT_TRUE(profile.has_value());
    return profile.value_or(Profile{});
  }
};

TEST_F(Setup, FirstStartWritesTheDefaultProfileAndTheStartLine) {
  set_up();
  const auto profile = saved_profile();
  EXPECT_TRUE(std::regex_match(profile.hwid, kUuidV4)) << profile.hwid;
  // The hwid is random, so only its form is checked; copying it into the expected profile lets one
  // comparison cover all the other fields.
  Profile expected;
  expected.location = "auto";
  expected.hwid = profile.hwid;
  EXPECT_EQ(profile, expected);
  EXPECT_EQ(state().profile.copy(), expected);

  const auto log = read_lines(data_dir() / "app.log");
  // Stops the test here unless there is exactly one line, because log[0] is read next.
  ASSERT_EQ(log.size(), 1u);
  // The admin value depends on the account that runs the tests, so both are accepted; the rest of
  // the line is fixed.
  EXPECT_TRUE(std::regex_match(
      log[0],
      std::regex("[0-9]+ start v0\\.7\\.6 admin=(true|false) tun_supported=true mode=proxy")))
      << log[0];
  EXPECT_EQ(state().data_dir, data_dir());
  EXPECT_EQ(state().core_paths.log_dir, data_dir());
}

TEST_F(Setup, BuildsTheTrayShowsTheWindowAndTurnsOnAutostart) {
  set_up();
  auto tray = app.tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->spec.id, "main");
  EXPECT_EQ(tray->tooltip(), "Korvenal");
  EXPECT_FALSE(tray->spec.menu_on_left_click);
  std::vector<std::string> menu;
  for (const auto& entry : tray->spec.menu) {
    // An entry that holds no menu item gives a null pointer here and is listed as "-", so a single
    // comparison covers the items, the separators and their order.
    const auto* item = std::get_if<std::shared_ptr<shell::MenuItem>>(&entry);
    menu.push_back(item ? (*item)->id() : "-");
  }
  EXPECT_EQ(menu, (std::vector<std::string>{"status", "-", "toggle", "open", "-", "quit"}));
  EXPECT_EQ(app.menu_item("status")->text(), "○ Не защищено");
  EXPECT_FALSE(app.menu_item("status")->enabled());
  EXPECT_EQ(app.menu_item("toggle")->text(), "Подключить");
  EXPECT_EQ(app.menu_item("open")->text(), "Открыть Korvenal");
  EXPECT_EQ(app.menu_item("quit")->text(), "Выйти");
  // The order counts as well: the window is restored, then shown, and gets the focus last.
  EXPECT_EQ(app.main_window.operations, (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_EQ(app.autostart_plugin.calls, std::vector<std::string>{"enable"});
  EXPECT_EQ(app.deep_link_plugin.registered, std::vector<std::string>{"korvenal"});
}

// A file that doesn't load as a profile is replaced as a whole, and a missing hwid counts as that.
// An hwid that is present but empty is the only thing replaced in its profile: location "s1" and
// mode "tun" survive.
TEST_F(Setup, UnusableProfilesAreReplacedAndEmptyFieldsRepaired) {
  struct Case {
    std::string file;
    bool kept;  // the loaded profile's other fields survive
  };
  // Mode and autostart differ from the defaults, which is what lets the checks tell a kept profile
  // from a new one.
  const std::string settings =
      R"({"mode":"tun","autostart":false,"connectOnLaunch":true,"killSwitch":false,)"
      R"("theme":"light","bypassRu":true,"directApps":[]})";
  const Case cases[] = {
      {"{not json", false},
      {R"({"source":"key","key":"k","sub":null,"location":"s1","settings":)" + settings + "}",
       false},  // no hwid
      {"\xEF\xBB\xBF{}", false},
      {R"({"source":"key","key":"k","sub":null,"location":"s1","hwid":"","settings":)" + settings +
           "}",
       true},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::FakeApp fresh;
    fresh.data_dir = dir.path();
    write_file(dir.path() / "profile.json", c.file);
    ASSERT_TRUE(setup_app(fresh, true).has_value());
    const auto profile = read_profile(read_file(dir.path() / "profile.json"));
    ASSERT_TRUE(profile.has_value()) << c.file;
    EXPECT_TRUE(std::regex_match(profile->hwid, kUuidV4));
    EXPECT_EQ(profile->location, c.kept ? "s1" : "auto") << c.file;
    EXPECT_EQ(profile->source, c.kept ? "key" : "") << c.file;
    EXPECT_EQ(profile->settings.mode, c.kept ? "tun" : "proxy") << c.file;
    // The kept profile has autostart off and so causes no call, while a default profile turns
    // autostart on.
    EXPECT_EQ(fresh.autostart_plugin.calls.empty(), c.kept) << c.file;
  }
}

TEST_F(Setup, UnreadableProfileGivesTheDefaultProfile) {
  std::filesystem::create_directories(data_dir() / "profile.json");  // opens, but reads fail
  set_up();
  // Looks at the state, since profile.json is a folder here and saved_profile() could not read it
  // back.
  const auto profile = state().profile.copy();
  EXPECT_TRUE(std::regex_match(profile.hwid, kUuidV4)) << profile.hwid;
  EXPECT_EQ(profile.location, "auto");
}

TEST_F(Setup, EmptyLocationBecomesAuto) {
  write_file(data_dir() / "profile.json",
             R"({"source":"","key":null,"sub":null,"location":"","hwid":"abc","settings":)"
             R"({"mode":"proxy","autostart":true,"connectOnLaunch":false,"killSwitch":false,)"
             R"("theme":"dark","bypassRu":true}})");
  set_up();
  EXPECT_EQ(saved_profile().location, "auto");
  // "abc" is no UUID but stays: a stored hwid is replaced when it is empty, not when its form is
  // unusual.
  EXPECT_EQ(saved_profile().hwid, "abc");
}

// A run that applied our proxy and was killed left its record behind; the next start gives the
// user's setting back exactly. Without a record nothing is known of the user's setting, so
// nothing is changed.
TEST_F(Setup, RepairGivesTheRecordedSettingBackAndWithoutOneChangesNothing) {
  struct Case {
    const char* what;
    std::uint32_t users_flags;
    std::optional<std::string_view> users_server;
    bool recorded;
  };
  const Case cases[] = {
      {"no proxy of their own", kProxyTypeDirect, std::nullopt, true},
      {"a manual proxy of their own", kProxyTypeDirect | kProxyTypeProxy, "proxy.corp.example:3128",
       true},
      {"no record of a local proxy left on", kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:10809",
       false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    ASSERT_TRUE(apply_system_proxy(c.users_flags, c.users_server));
    const auto users = capture_system_proxy();
    ASSERT_TRUE(users);
    if (c.recorded) {
      ASSERT_TRUE(record_user_proxy(dir.path()));
      ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:10809"));
    }
    const auto left = query_system_proxy();

    testing::FakeApp fresh;
    fresh.data_dir = dir.path();
    ASSERT_TRUE(setup_app(fresh, true).has_value());
    const auto after = query_system_proxy();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->flags,
              c.recorded ? testing::proxy_flags_as_read_back(c.users_flags) : left->flags)
        << c.what;
    EXPECT_EQ(capture_system_proxy(), users) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kProxyRecordFileName)) << c.what;
  }
  // Left on, the dead local proxy would carry the next tests' requests on Windows.
  EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect, std::nullopt));
}

// The marker file is empty, so its existence is the whole message. Start-up deletes it, otherwise
// the next start would connect again.
TEST_F(Setup, UpdateMarkerBecomesOnePendingConnect) {
  write_file(data_dir() / "reconnect-after-update", "");
  set_up();
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "reconnect-after-update"));
  // Reading the state uses the pending connect up: the first call reports true and the second
  // already false, so a reloaded page does not connect twice.
  EXPECT_EQ(invoke("get_state", shell::Json::object())->at("pendingConnect"), true);
  EXPECT_EQ(invoke("get_state", shell::Json::object())->at("pendingConnect"), false);
}

TEST_F(Setup, WithoutMarkerAutoConnectStaysAsRunSetIt) {
  // Set before start-up, which may turn the flag on for a marker but must not reset it when there
  // is none.
  auto_connect.store(true);
  set_up();
  EXPECT_EQ(invoke("get_state", shell::Json::object())->at("pendingConnect"), true);
}

TEST_F(Setup, MinimizedStartLeavesTheWindowHiddenUntilALeftClick) {
  set_up(true);
  EXPECT_TRUE(app.main_window.operations.empty());
  ASSERT_NE(app.tray(), nullptr);
  // Calls the tray's handler directly with the release of the left button, the event that has to
  // bring the window up.
  app.tray()->spec.on_icon(
      app, {shell::TrayIconEventKind::click, shell::MouseButton::left, shell::ButtonState::up});
  EXPECT_TRUE(app.main_window.visible);
}

TEST_F(Setup, AutostartOffLeavesTheEntryAlone) {
  write_file(data_dir() / "profile.json",
             R"({"source":"","key":null,"sub":null,"location":"auto","hwid":"h","settings":)"
             R"({"mode":"proxy","autostart":false,"connectOnLaunch":false,"killSwitch":false,)"
             R"("theme":"dark","bypassRu":true}})");
  // Starts with the entry enabled, so a wrong call to disable it would show as well as a wrong
  // call to enable it.
  app.autostart_plugin.enabled = true;
  set_up();
  EXPECT_TRUE(app.autostart_plugin.calls.empty());
  EXPECT_TRUE(app.autostart_plugin.enabled);
}

// Only a non-empty stored secret gives a session; an empty one counts the same as none.
TEST_F(Setup, StoredSessionSignsIn) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"sid-1", true}, {"", false}, {std::nullopt, false}};
  for (const auto& [secret, signed_in] : cases) {
    testing::TempDir dir;
    testing::FakeApp fresh;
    fresh.data_dir = dir.path();
    // The store belongs to the fixture and outlives each fake app, so the case without a secret
    // would otherwise find the one before it.
    store->secrets.clear();
    if (secret) store->secrets["Korvenal/session"] = *secret;
    ASSERT_TRUE(setup_app(fresh, true).has_value());
    EXPECT_EQ(managed_app_state(fresh).session.copy().has_value(), signed_in);
  }
  store->broken = true;
  set_up();
  EXPECT_FALSE(state().session.copy().has_value());
}

TEST_F(Setup, RemovesTheTakenIntent) {
  write_file(*taken_intent_path(), R"(["--connect"])");
  set_up();
  EXPECT_FALSE(std::filesystem::exists(*taken_intent_path()));
}

// A failed scheme registration is not fatal: the listener is still attached, and one incoming link
// leads to one "deep-link" event.
TEST_F(Setup, FailedSchemeRegistrationStillListensForLinks) {
  app.deep_link_plugin.fail_registration = true;
  set_up(true);
  ASSERT_TRUE(app.emit("deep-link://new-url", shell::Json::array({"korvenal://add/x"})));
  EXPECT_EQ(app.events_named("deep-link").size(), 1u);
}

TEST_F(Setup, FatalFailures) {
  // Each entry breaks a single thing start-up can't do without: the data folder, a menu item, the
  // tray or the icon.
  const std::function<void(testing::FakeApp&)> breakers[] = {
      [](testing::FakeApp& a) { a.data_dir.reset(); },
      [](testing::FakeApp& a) { a.fail_menu_item = true; },
      [](testing::FakeApp& a) { a.fail_tray = true; },
      [](testing::FakeApp& a) { a.icon.reset(); },
  };
  for (const auto& breaker : breakers) {
    testing::TempDir dir;
    testing::FakeApp broken;
    broken.data_dir = dir.path() / "data";
    // Has to come after data_dir is set, because the first breaker clears it again.
    breaker(broken);
    EXPECT_FALSE(setup_app(broken, false).has_value());
  }
  testing::TempDir dir;
  testing::FakeApp blocked;
  write_file(dir.path() / "file", "");
  blocked.data_dir = dir.path() / "file" / "data";  // a file where a folder must go
  EXPECT_FALSE(setup_app(blocked, false).has_value());
}

// A core that a developer keeps in the tree's core folder, or one beside the test program, is
// never what a test finds (or overwrites).
TEST_F(Setup, LooksForTheCoreOnlyInTheTestsOwnFolders) {
  write_file(root() / "development-core" / kCoreExecutableName, "");
  write_file(root() / "development-core" / "geoip.dat", "");
  set_up();
  EXPECT_EQ(state().core_paths.core_exe, root() / "development-core" / kCoreExecutableName);
  EXPECT_EQ(state().core_paths.asset_dir, root() / "development-core");
}

TEST(CoreSearch, ProgramFirstForTheCoreResourcesFirstForTheData) {
  testing::TempDir dir;
  const CoreSearchFolders folders{dir.path() / "program", dir.path() / "resources",
                                  dir.path() / "dev"};
  const auto program = folders.program, resource_core = folders.resources / "core",
             dev = folders.development;
  const std::string core = kCoreExecutableName;
  struct Case {
    std::vector<std::filesystem::path> files;
    std::filesystem::path core_exe, asset_dir;
  };
  const Case cases[] = {
      {{}, program / core, resource_core},
      {{program / core, resource_core / core, dev / core}, program / core, resource_core},
      {{resource_core / core, dev / core}, resource_core / core, resource_core},
      {{dev / core}, dev / core, resource_core},
      {{resource_core / "geoip.dat", program / "geoip.dat"}, program / core, resource_core},
      {{dev / "geoip.dat", program / "geoip.dat"}, program / core, dev},
      {{program / "geoip.dat", resource_core / "geosite.dat"}, program / core, program},
  };
  for (const auto& c : cases) {
    // Clears the files of the case before, which could otherwise win the search.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    for (const auto& file : c.files) write_file(file, "");
    const auto paths = find_core_paths(folders, "/data");
    EXPECT_EQ(paths.core_exe, c.core_exe);
    EXPECT_EQ(paths.asset_dir, c.asset_dir);
    EXPECT_EQ(paths.log_dir, "/data");
  }
}

}  // namespace
}  // namespace korvenal
