/*
 * Sends the state commands through the dispatcher in-process and compares each answer with the
 * profile held in memory and the one written to profile.json. The Commands fixture starts the app
 * for every test, so a managed state and a profile file exist before the first call. Two tests
 * stand apart from it: one calls a command on an app that was never set up, the other feeds
 * normalize_app_name directly.
 */
#include <gtest/gtest.h>

#include "build_config.h"
#include "lib/state_commands.h"
#include "lib_fixture.h"

namespace korvenal {
namespace {

using shell::Json;
using testing::LibTest;
using testing::read_file;

constexpr const char* kSuffix = build::kExecutableSuffix;

// A complete settings object that set_settings accepts. Tests copy it and change one part, so a
// refusal or a stored difference comes from that part alone.
const Json kSettings = {
    {"mode", "proxy"}, {"autostart", true}, {"connectOnLaunch", false},   {"killSwitch", false},
    {"theme", "dark"}, {"bypassRu", true},  {"directApps", Json::array()}};

Json settings_with(const std::string& key, const Json& value) {
  Json settings = kSettings;
  settings[key] = value;
  return settings;
}

class Commands : public LibTest {
 protected:
  // A failed assertion inside set_up returns only from set_up, not from this constructor.
  // GoogleTest then skips the test body because a fatal failure is already recorded.
  Commands() { set_up(true); }
  std::string profile_file() { return read_file(data_dir() / "profile.json"); }
};

TEST_F(Commands, StateViewKeysAndValues) {
  auto view = invoke("get_state", Json::object());
  ASSERT_TRUE(view.has_value()) << view.error();
  // Comparing the dumps of order-keeping JSON also checks the order of the profile's members,
  // which comparing plain objects would ignore.
  EXPECT_EQ(view->at("profile").dump(), nlohmann::ordered_json::parse(profile_file()).dump());
  EXPECT_EQ(view->at("signedIn"), false);
  EXPECT_EQ(view->at("sessionStored"), true);
  EXPECT_EQ(view->at("connected"), nullptr);
  EXPECT_EQ(view->at("version"), "0.7.6");
  EXPECT_EQ(view->at("coreFound"), false);
  EXPECT_EQ(view->at("tunSupported"), true);
  EXPECT_EQ(view->at("elevated").is_boolean(), true);
  EXPECT_EQ(view->at("pendingConnect"), false);
  EXPECT_EQ(view->at("pendingLink"), nullptr);
  EXPECT_EQ(view->at("platform"), "windows");
  EXPECT_EQ(view->size(), 11u);
  // The answer reaches the page with its members in declaration order.
  std::vector<std::string> keys;
  for (const auto& member : view->items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"profile", "signedIn", "sessionStored", "connected",
                                            "version", "coreFound", "tunSupported", "elevated",
                                            "pendingConnect", "pendingLink", "platform"}));
}

TEST_F(Commands, PendingValuesAreReportedOnce) {
  // Reading the state also consumes both values: the first view reports true and the link, and the
  // second falls back to false and null.
  auto_connect.store(true);
  pending_link.set("korvenal://add/abc");
  auto first = invoke("get_state", Json::object());
  EXPECT_EQ(first->at("pendingConnect"), true);
  EXPECT_EQ(first->at("pendingLink"), "korvenal://add/abc");
  auto second = invoke("get_state", Json::object());
  EXPECT_EQ(second->at("pendingConnect"), false);
  EXPECT_EQ(second->at("pendingLink"), nullptr);
}

TEST_F(Commands, ConnectedViewAndCoreFound) {
  state().session.with([](auto& session) { session = "sid"; });
  const auto core = state().core_paths.core_exe;
  // An empty file is enough, since coreFound asks only whether the core is there.
  testing::write_file(core, "");
  connect_core("s2", false, 20808);
  auto view = invoke("get_state", Json::object());
  // Comparing the whole object also shows that the core's metrics port and tun flag are not passed
  // to the page.
  EXPECT_EQ(view->at("connected"),
            (shell::Answer{{"serverId", "s2"}, {"started", 1700000000123}, {"httpPort", 20808}}));
  EXPECT_EQ(view->at("signedIn"), true);
  EXPECT_EQ(view->at("coreFound"), true);
  std::filesystem::remove(core);
  // The file is looked for on every call, so removing it shows up in the next view without a
  // restart.
  EXPECT_EQ(invoke("get_state", Json::object())->at("coreFound"), false);
}

TEST_F(Commands, SetLocationStoresAnyText) {
  // No server with the id "s99" was stored, and the empty text names none, yet both are accepted
  // and saved.
  for (const char* location : {"s99", ""}) {
    EXPECT_EQ(invoke("set_location", {{"location", location}}), Json(nullptr));
    EXPECT_EQ(state().profile.copy().location, location);
    EXPECT_EQ(Json::parse(profile_file()).at("location"), location);
  }
}

TEST_F(Commands, SetSettingsNormalisesDirectApps) {
  // Five entries become two. The path is cut to its last part and lowercased to "app.exe", the
  // quotes around notepad go, the plain "app.exe" repeats the first entry, "bad|name" holds a
  // forbidden character, and the blanks trim to nothing. The order of first appearance is kept.
  const Json apps = {"C:\\Program Files\\App\\App.EXE", "\"notepad\"", "app.exe", "bad|name",
                     "   "};
  ASSERT_EQ(invoke("set_settings", {{"settings", settings_with("directApps", apps)}}),
            Json(nullptr));
  // A name without a suffix gains this platform's own (none on Linux).
  const std::vector<std::string> expected{"app.exe", "notepad" + std::string(kSuffix)};
  EXPECT_EQ(state().profile.copy().settings.directApps, expected);
  EXPECT_EQ(Json::parse(profile_file()).at("settings").at("directApps"), Json(expected));
}

TEST_F(Commands, SetSettingsSwitchesAutostartEveryTime) {
  app.autostart_plugin.calls.clear();
  app.autostart_plugin.fail = true;  // ignored
  // Each value is sent twice, because the plug-in must be called even when the setting does not
  // change. Four calls therefore give four records.
  for (bool on : {true, true, false, false}) {
    EXPECT_EQ(invoke("set_settings", {{"settings", settings_with("autostart", on)}}),
              Json(nullptr));
  }
  EXPECT_EQ(app.autostart_plugin.calls,
            (std::vector<std::string>{"enable", "enable", "disable", "disable"}));
  EXPECT_FALSE(state().profile.copy().settings.autostart);
}

TEST_F(Commands, SetSettingsStoresTheRestAsGiven) {
  Json settings = kSettings;
  // The list of direct apps may be left out and is then stored as empty, whereas a missing mode is
  // refused, as InvalidArgumentsChangeNothing shows.
  settings.erase("directApps");
  settings["mode"] = "tun";
  settings["theme"] = "neon";
  ASSERT_EQ(invoke("set_settings", {{"settings", settings}}), Json(nullptr));
  const auto stored = state().profile.copy().settings;
  EXPECT_EQ(stored.mode, "tun");
  EXPECT_EQ(stored.theme, "neon");
  EXPECT_TRUE(stored.directApps.empty());
}

TEST_F(Commands, InvalidArgumentsChangeNothing) {
  Json no_mode = kSettings;
  no_mode.erase("mode");
  // Covers an argument that is absent, of the wrong type or null, and a settings value that lacks
  // a member or is no object. The prefix is fixed text; the detail after it is only required to
  // exist.
  const std::tuple<std::string, Json, std::string> cases[] = {
      {"set_location", Json::object(), "invalid args `location` for command `set_location`: "},
      {"set_location", {{"location", 5}}, "invalid args `location` for command `set_location`: "},
      {"set_location",
       {{"location", nullptr}},
       "invalid args `location` for command `set_location`: "},
      {"set_settings", Json::object(), "invalid args `settings` for command `set_settings`: "},
      {"set_settings",
       {{"settings", no_mode}},
       "invalid args `settings` for command `set_settings`: "},
      {"set_settings",
       {{"settings", "proxy"}},
       "invalid args `settings` for command `set_settings`: "},
  };
  const auto before_file = profile_file();
  const auto before = state().profile.copy();
  // Drops the calls recorded during set_up, so the final check sees only what the refused commands
  // did.
  app.autostart_plugin.calls.clear();
  for (const auto& [command, args, prefix] : cases) {
    auto answer = invoke(command, args);
    ASSERT_FALSE(answer.has_value()) << command << " " << args;
    EXPECT_TRUE(answer.error().starts_with(prefix)) << answer.error();
    EXPECT_GT(answer.error().size(), prefix.size()) << answer.error();
  }
  EXPECT_EQ(profile_file(), before_file);
  EXPECT_EQ(state().profile.copy(), before);
  EXPECT_TRUE(app.autostart_plugin.calls.empty());
}

TEST_F(Commands, NamesAreMatchedExactly) {
  for (const char* name :
       {"Get_State", "get_state ", "GET_STATE", "", "nonsense", "Connect", "connect "}) {
    bool answered = false;
    shell::Invocation call{name, Json::object(), "main", [&](auto) { answered = true; }};
    EXPECT_FALSE(invoke_handler(app, call)) << name;
    EXPECT_FALSE(answered);
    // The callback must not be moved out of a call that is not taken: the caller still has to
    // answer it, as LibTest::dispatch does with "not taken".
    EXPECT_TRUE(static_cast<bool>(call.resolve)) << "left untouched";
  }
}

TEST(CommandsWithoutState, AnswerTheMissingStateError) {
  testing::FakeApp bare;
  std::optional<std::expected<shell::Answer, std::string>> answer;
  shell::Invocation call{"set_location", {{"location", "s1"}}, "main", [&](auto a) { answer = a; }};
  ASSERT_TRUE(invoke_handler(bare, call));
  // Read without waiting, so this error has to be given before invoke_handler returns.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error(), "state not managed for the command `set_location`");
}

// Names end in this platform's executable suffix: a Linux program's name ("firefox") is the
// name of its running process, a Windows one gains ".exe"; a name that has ".exe" keeps it.
TEST(AppNames, Normalisation) {
  const std::string suffix = kSuffix;
  // Only the part after the last slash or backslash is judged, so the colon in "C:" does no harm
  // while the one in "a:b" refuses the name. "exe" has no dot and gains the suffix, but ".exe"
  // counts as having it. Lowercasing covers Cyrillic, and the last entry shows that wide and
  // no-break spaces are trimmed like plain ones, leaving nothing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"C:\\Program Files\\App\\App.EXE", "app.exe"},
      {"\"\"notepad\"\"", "notepad" + suffix},
      {"  /usr/bin/Firefox  ", "firefox" + suffix},
      {".exe", ".exe"},
      {"exe", "exe" + suffix},
      {"TELEGRAM.Exe", "telegram.exe"},
      {"ПРОГРАММА", "программа" + suffix},
      {"C:\\dir\\a:b", std::nullopt},
      {"C:\\a*b", std::nullopt},
      {"what?", std::nullopt},
      {"<x>", std::nullopt},
      {"a|b", std::nullopt},
      {"C:\\dir\\", std::nullopt},
      {"\u3000\"\"\u00a0", std::nullopt},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(normalize_app_name(entry), name) << entry;
}

}  // namespace
}  // namespace korvenal
