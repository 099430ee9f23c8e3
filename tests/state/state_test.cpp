/*
 * Checks the tray texts, the sent events, the saved profile and the managed state against a
 * FakeApp and temporary folders. queue_main_thread is not called here, so text changes run at once
 * and can be read back as soon as refresh_tray returns. The profile tests write through
 * save_profile and compare the file or the profile in memory with what was set.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fake_app.h"
#include "state/app_state.h"
#include "state/events.h"
#include "state/tray.h"
#include "test_env.h"

namespace korvenal {
namespace {

using testing::read_file;
using testing::SentEvent;

TEST(RefreshTray, BeforeTheMenuIsRegisteredOnlyTheTooltipChanges) {
  testing::FakeApp app;
  auto toggle = *app.create_menu_item("toggle", "Подключить", true);
  shell::TraySpec spec;
  spec.id = "main";
  spec.tooltip = "Korvenal";
  (void)app.create_tray(std::move(spec));
  refresh_tray(app, true, connect_generation.load());
  EXPECT_EQ(app.tray()->tooltip(), "Korvenal — подключено");
  EXPECT_EQ(app.menu_item("toggle")->text(), "Подключить");
}

TEST(RefreshTray, FollowsTheConnection) {
  testing::FakeApp app;
  auto toggle = *app.create_menu_item("toggle", "", true);
  auto status = *app.create_menu_item("status", "", false);
  // TrayMenuState holds the same item objects that FakeApp keeps under their ids, so a text set
  // through it shows up in app.menu_item.
  app.manage(std::make_shared<TrayMenuState>(TrayMenuState{toggle, status}));
  refresh_tray(app, true, connect_generation.load());  // no tray icon: the items still change
  EXPECT_EQ(toggle->id(), "toggle");
  EXPECT_EQ(app.menu_item("toggle")->text(), "Отключить");
  EXPECT_EQ(app.menu_item("status")->text(), "● Защищено");
  refresh_tray(app, false, connect_generation.load());
  EXPECT_EQ(app.menu_item("toggle")->text(), "Подключить");
  EXPECT_EQ(app.menu_item("status")->text(), "○ Не защищено");
}

TEST(Events, ConnAndTrayToggle) {
  testing::FakeApp app;
  ASSERT_TRUE(emit_conn(app, true));
  ASSERT_TRUE(emit_tray_toggle(app));
  // The name with a space is refused and leaves no record, so the list below holds just the two
  // earlier events.
  EXPECT_FALSE(emit_json(app, "bad name", 1).has_value());
  EXPECT_EQ(app.events(), (std::vector<SentEvent>{{"conn", true}, {"tray-toggle", nullptr}}));
}

TEST(SaveProfile, WritesThePrettyFormAndCreatesTheFolder) {
  testing::TempDir dir;
  AppState state;
  state.data_dir = dir.path() / "a" / "b";
  state.profile.with([](Profile& p) { p.hwid = "h"; });
  save_profile(state);
  EXPECT_EQ(read_file(state.data_dir / "profile.json"),
            profile_to_pretty_json(state.profile.copy()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state.data_dir),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SaveProfile, RacingSavesLeaveAWholeProfile) {
  testing::TempDir dir;
  AppState state;
  state.data_dir = dir.path();
  std::vector<std::thread> savers;
  for (int i = 0; i < 8; ++i) {
    savers.emplace_back([&state, i] {
      for (int round = 0; round < 25; ++round) {
        // Savers never share a value: i = 3 and round = 7 give "s307", and round stays below 100,
        // so all 200 locations differ and a stale file cannot pass for the latest one.
        state.profile.with([&](Profile& p) { p.location = "s" + std::to_string(i * 100 + round); });
        save_profile(state);
      }
    });
  }
  for (auto& saver : savers) saver.join();
  const auto text = read_file(dir.path() / "profile.json");
  auto read = read_profile(text);
  ASSERT_TRUE(read.has_value()) << text;
  EXPECT_EQ(*read, state.profile.copy());  // the last save carries the last change
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind
}

TEST(SaveProfile, UnwritableFolderKeepsTheProfileInMemory) {
  testing::TempDir dir;
  // A regular file stands where the data folder should be, so nothing can be created beneath it,
  // whatever rights the test runs with.
  testing::write_file(dir.path() / "file", "");
  AppState state;
  state.data_dir = dir.path() / "file";
  state.profile.with([](Profile& p) { p.location = "s1"; });
  save_profile(state);
  EXPECT_EQ(state.profile.copy().location, "s1");
}

TEST(ManagedAppState, IsTheRegisteredOne) {
  testing::FakeApp app;
  auto state = std::make_shared<AppState>();
  app.manage(state);
  // Addresses are compared, since an equal copy would not prove that this is the registered
  // object.
  EXPECT_EQ(&managed_app_state(app), state.get());
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(ManagedAppStateDeathTest, AbsentStateEndsTheProcess) {
  testing::FakeApp app;
  EXPECT_DEATH(managed_app_state(app), "state not managed");
}

}  // namespace
}  // namespace korvenal
