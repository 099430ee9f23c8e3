#include "connect/teardown.h"

#include <gtest/gtest.h>

#include "fake_app.h"
#include "proxy_read_back.h"
#include "sleeper.h"
#include "state/proxy_record.h"
#include "state/tray.h"
#include "sysproxy/system_proxy.h"
#include "test_env.h"

namespace korvenal {
namespace {

using testing::SentEvent;

class Teardown : public ::testing::Test {
 protected:
  Teardown() {
    state->data_dir = dir.path();
    // The user's own setting: direct, with a server of theirs that is not in use.
    EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "10.1.1.1:3128"));
    EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect, std::nullopt));
    users = capture_system_proxy();
    EXPECT_TRUE(users);
    app.manage(state);
    auto toggle = *app.create_menu_item("toggle", "Отключить", true);
    auto status = *app.create_menu_item("status", "● Защищено", false);
    app.manage(std::make_shared<TrayMenuState>(TrayMenuState{toggle, status}));
    shell::TraySpec spec;
    spec.id = "main";
    spec.tooltip = "Korvenal — подключено";
    (void)app.create_tray(std::move(spec));
  }

  int run_core(bool tun) {
    auto child = testing::spawn_sleeper();
    // The id is read before the child is moved into the slot; the test needs it later to check
    // that the process has ended.
    const int pid = child.id();
    state->core_process.with([&](std::optional<CoreProcess>& slot) {
      slot = CoreProcess{std::move(child), "s0", 1, 18080, 18081, tun};
    });
    return pid;
  }

  void expect_disconnected_everywhere() {
    EXPECT_EQ(app.tray()->tooltip(), "Korvenal — отключено");
    EXPECT_EQ(app.menu_item("toggle")->text(), "Подключить");
    EXPECT_EQ(app.menu_item("status")->text(), "○ Не защищено");
    // Comparing the whole list also rules out a second event.
    EXPECT_EQ(app.events(), (std::vector<SentEvent>{{"conn", false}}));
    EXPECT_FALSE(state->core_process.with([](auto& slot) { return slot.has_value(); }));
  }

  // As the after-connect step does.
  void apply_our_proxy() {
    ASSERT_TRUE(record_user_proxy(state->data_dir));
    ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "127.0.0.1:18080"));
  }

  bool record_exists() const { return std::filesystem::exists(dir.path() / kProxyRecordFileName); }

  testing::TempDir dir;
  std::expected<SavedProxyState, std::string> users;
  testing::FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

TEST_F(Teardown, WithNothingRunningStillRaisesTheGenerationAndRelabels) {
  // The counter is shared by the whole process, so the test compares with its value before the
  // call and not with a fixed number.
  const auto generation = connect_generation.load();
  teardown_connection(app, *state);
  EXPECT_EQ(connect_generation.load(), generation + 1);
  expect_disconnected_everywhere();
}

TEST_F(Teardown, ProxyCoreIsStoppedAndTheProxyRestored) {
  apply_our_proxy();
  const int core = run_core(false);
  teardown_connection(app, *state);
  EXPECT_TRUE(testing::process_gone(core));
  EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u);
  EXPECT_EQ(capture_system_proxy(), users);
  EXPECT_FALSE(record_exists());
  expect_disconnected_everywhere();
}

// A disconnect, quit or second connect that lands before the after-connect step.
TEST_F(Teardown, ConnectStillBeingMadeLeavesTheUsersSettingAlone) {
  const int core = run_core(false);
  teardown_connection(app, *state);
  EXPECT_TRUE(testing::process_gone(core));
  const auto setting = query_system_proxy();
  EXPECT_EQ(setting->flags, testing::proxy_flags_as_read_back(kProxyTypeDirect));
  EXPECT_EQ(setting->server, "10.1.1.1:3128");
  EXPECT_EQ(capture_system_proxy(), users);
  expect_disconnected_everywhere();
}

// The slot may be empty with our proxy applied: a reconnect between two cores.
TEST_F(Teardown, WithoutACoreTheRecordIsStillGivenBack) {
  apply_our_proxy();
  teardown_connection(app, *state);
  EXPECT_EQ(capture_system_proxy(), users);
  EXPECT_FALSE(record_exists());
}

TEST_F(Teardown, ARecordThatCannotBeParsedIsMovedAsideAndChangesNothing) {
  apply_our_proxy();
  testing::write_file(dir.path() / kProxyRecordFileName, "{\"connections\": 1}");
  const auto ours = capture_system_proxy();
  teardown_connection(app, *state);
  EXPECT_EQ(capture_system_proxy(), ours);
  EXPECT_FALSE(record_exists());
  EXPECT_EQ(testing::read_lines(dir.path() / kBadProxyRecordFileName),
            std::vector<std::string>{"{\"connections\": 1}"});
}

TEST_F(Teardown, TunCoreLeavesTheSystemProxyAlone) {
  ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, std::nullopt));
  const int core = run_core(true);
  teardown_connection(app, *state);
  EXPECT_TRUE(testing::process_gone(core));
  const auto setting = query_system_proxy();
  EXPECT_EQ(setting->flags, testing::proxy_flags_as_read_back(kProxyTypeDirect | kProxyTypeProxy));
  EXPECT_EQ(setting->server, "10.1.1.1:3128");
  expect_disconnected_everywhere();
}

}  // namespace
}  // namespace korvenal
