#include "lib/app_events.h"

#include <gtest/gtest.h>

#include "core/process.h"
#include "lib_fixture.h"
#include "proxy_read_back.h"
#include "state/proxy_record.h"
#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

using testing::LibTest;
using testing::SentEvent;

class AppEvents : public LibTest {
 protected:
  // The events are emptied after set_up, so a test that compares the whole list sees just what its
  // own handler sent.
  AppEvents() {
    set_up(true);
    app.clear_events();
  }
  void click(const char* id) { on_tray_menu_event(app, shell::TrayMenuEvent{id}); }

  // As the after-connect step does, over the user's own setting: direct, with a server of
  // theirs that is not in use.
  void apply_our_proxy(const std::string& server = "127.0.0.1:18080") {
    ASSERT_TRUE(record_user_proxy(data_dir()));
    ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, server));
  }

  bool record_exists() const { return std::filesystem::exists(data_dir() / kProxyRecordFileName); }

  std::expected<SavedProxyState, std::string> users = [] {
    EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "10.1.1.1:3128"));
    EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect, std::nullopt));
    return capture_system_proxy();
  }();
};

TEST_F(AppEvents, ToggleShowsTheWindowThenAsksThePage) {
  click("toggle");
  EXPECT_TRUE(app.main_window.visible);
  EXPECT_EQ(app.events(), (std::vector<SentEvent>{{"tray-toggle", nullptr}}));
}

TEST_F(AppEvents, OpenOnlyShowsAndOtherIdsDoNothing) {
  click("open");
  EXPECT_EQ(app.main_window.operations, (std::vector<std::string>{"unminimize", "show", "focus"}));
  app.main_window.operations.clear();
  // "Quit" with a capital letter must not end the app: ids are compared with their case.
  for (const char* id : {"status", "Quit", ""}) click(id);
  EXPECT_TRUE(app.main_window.operations.empty());
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(app.exit_codes().empty());
}

TEST_F(AppEvents, QuitWhileConnectedRestoresTheProxyAndStopsTheCoreBeforeExiting) {
  apply_our_proxy();
  const int core = connect_core("s0", false);
  const auto generation = connect_generation.load();
  bool torn_down_before_exit = false;
  app.on_exit = [&](int) {
    torn_down_before_exit = testing::process_gone(core) &&
                            (query_system_proxy()->flags & kProxyTypeProxy) == 0 &&
                            app.events_named("conn").size() == 1;
  };
  click("quit");
  EXPECT_TRUE(torn_down_before_exit);
  EXPECT_TRUE(testing::process_gone(core));
  EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u);
  EXPECT_EQ(capture_system_proxy(), users);
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
  EXPECT_EQ(connect_generation.load(), generation + 1);
  EXPECT_EQ(app.events(), (std::vector<SentEvent>{{"conn", false}}));
  EXPECT_EQ(app.tray()->tooltip(), "Korvenal — отключено");
  // The loop's end then finds nothing left to stop.
  on_run_event(app, {shell::RunEventKind::exit, 0});
  EXPECT_FALSE(state().core_process.with([](auto& slot) { return slot.has_value(); }));
}

TEST_F(AppEvents, QuitStopsAStandInCoreAndRestoresItsProxy) {
  Server server;
  server.id = "s0";
  server.host = "127.0.0.1";
  server.port = 1;
  server.protocol = "vless";
  server.config = nlohmann::json::parse(
      R"({"outbounds":[{"tag":"proxy","protocol":"vless"},{"tag":"direct","protocol":"freedom"}]})");
  const CorePaths paths{KORVENAL_STANDIN_CORE, root() / "assets", data_dir()};
  auto core = start_core(paths, server, {});
  ASSERT_TRUE(core.has_value()) << core.error();
  const int pid = core->child.id();
  const auto server_text = "127.0.0.1:" + std::to_string(core->http_port);
  apply_our_proxy(server_text);
  state().core_process.with([&](std::optional<CoreProcess>& slot) { slot = std::move(*core); });
  click("quit");
  EXPECT_TRUE(testing::process_gone(pid));
  EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u);
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
}

TEST_F(AppEvents, ExitFallsBackToEndingAtOnce) {
  // Makes the ordinary exit fail. The fallback shows up in the fake as a thrown ExitNow, and the
  // code 3 must be recorded once, not once for each attempt.
  app.fail_exit = true;
  EXPECT_THROW(exit_app(app, 3), testing::FakeApp::ExitNow);
  EXPECT_EQ(app.exit_codes(), std::vector<int>{3});
}

TEST_F(AppEvents, OnlyAReleasedSingleLeftClickShowsTheWindow) {
  using K = shell::TrayIconEventKind;
  using B = shell::MouseButton;
  using S = shell::ButtonState;
  // The other rows differ from the first in one field, so a failure names the condition that was
  // dropped.
  const std::tuple<shell::TrayIconEvent, bool> cases[] = {
      {{K::click, B::left, S::up}, true},         {{K::click, B::left, S::down}, false},
      {{K::double_click, B::left, S::up}, false}, {{K::click, B::right, S::up}, false},
      {{K::enter, B::left, S::up}, false},        {{K::move, B::left, S::up}, false},
      {{K::leave, B::left, S::up}, false},
  };
  for (const auto& [event, shows] : cases) {
    // Without this the "show" of the first row would still be there and make the later rows fail.
    app.main_window.operations.clear();
    on_tray_icon_event(app, event);
    EXPECT_EQ(!app.main_window.operations.empty(), shows) << static_cast<int>(event.kind);
  }
}

TEST_F(AppEvents, ClosingHidesTheWindowAndKeepsTheConnection) {
  const int core = connect_core("s0", false);
  app.main_window.visible = true;
  shell::WindowEvent close{shell::WindowEventKind::close_requested};
  // The handler answers through the event itself: it sets prevent_close, which is why the event is
  // a named variable.
  on_window_event(app, app.main_window, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(app.main_window.visible);
  EXPECT_FALSE(testing::process_gone(core));
  EXPECT_NE(app.tray(), nullptr);
  shell::WindowEvent focus{shell::WindowEventKind::focus_changed};
  on_window_event(app, app.main_window, focus);
  EXPECT_FALSE(focus.prevent_close);
  // One "hide" for both events also proves that the focus change did not touch the window.
  EXPECT_EQ(app.main_window.operations, std::vector<std::string>{"hide"});
}

TEST_F(AppEvents, LoopEndStopsTheCoreAndLeavesTunProxyAlone) {
  for (bool tun : {false, true}) {
    if (tun) {
      ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:18080"));
    } else {
      apply_our_proxy();
    }
    const int core = connect_core("s1", tun);
    const auto generation = connect_generation.load();
    on_run_event(app, {shell::RunEventKind::ready, 0});
    EXPECT_FALSE(testing::process_gone(core));
    on_run_event(app, {shell::RunEventKind::exit, 0});
    EXPECT_TRUE(testing::process_gone(core));
    EXPECT_EQ((query_system_proxy()->flags & kProxyTypeProxy) != 0, tun);
    EXPECT_FALSE(record_exists());
    EXPECT_EQ(connect_generation.load(), generation);
    EXPECT_TRUE(app.events().empty());
  }
}

TEST_F(AppEvents, LoopEndInTheMiddleOfAReconnectStillGivesTheProxyBack) {
  apply_our_proxy();
  // The monitor has stopped the old core and not yet stored a new one: the slot is empty.
  on_run_event(app, {shell::RunEventKind::exit, 0});
  EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u);
  EXPECT_EQ(capture_system_proxy(), users);
  EXPECT_FALSE(record_exists());
}

// The loop ends while a connect is still being made: its core runs, our proxy is not applied.
TEST_F(AppEvents, LoopEndWhileAConnectIsBeingMadeLeavesTheUsersSettingAlone) {
  const int core = connect_core("s0", false);
  on_run_event(app, {shell::RunEventKind::exit, 0});
  EXPECT_TRUE(testing::process_gone(core));
  const auto setting = query_system_proxy();
  EXPECT_EQ(setting->flags, testing::proxy_flags_as_read_back(kProxyTypeDirect));
  EXPECT_EQ(setting->server, "10.1.1.1:3128");
  EXPECT_EQ(capture_system_proxy(), users);
}

}  // namespace
}  // namespace korvenal
