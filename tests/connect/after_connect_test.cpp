/*
 * Runs the step that follows a won connect flow and checks that the system proxy, the record of
 * the user's setting, the tray, the events and the log agree after success, failure and
 * disconnect. connected_core() puts a core in the slot and returns its generation, by which
 * after_connect() can tell whether that connection is still the current one; teardown_connection()
 * ends it and gives the user's setting back. The proxy setting and connect_generation outlive a
 * single call, so the order of connect, step and teardown matters in each test.
 */
#include "connect/after_connect.h"

#include <future>
#include <thread>

#include "connect/flow.h"
#include "connect/teardown.h"
#include "connect_fixture.h"
#include "state/proxy_record.h"

namespace korvenal {
namespace {

using testing::ConnectTest;
using testing::SentEvent;
using testing::wait_until;

// The system's proxy setting, whose read-back waits until the test lets it go on. It reads
// either after the wait or, as a read that was just done when the disconnect came, before.
class HeldReadBack final : public SystemProxyBackend {
 public:
  explicit HeldReadBack(bool read_before_wait) : read_before_wait_(read_before_wait) {}

  // This and the other plain overrides pass straight to the platform's backend, so the setting
  // really changes and only the timing of the read-back is controlled.
  std::expected<void, std::string> set_connection_proxy(
      const RasEntryName* entry, std::uint32_t flags,
      std::optional<std::string_view> server) override {
    return platform_proxy_backend().set_connection_proxy(entry, flags, server);
  }
  std::vector<RasEntryName> ras_entry_names() override {
    return platform_proxy_backend().ras_entry_names();
  }
  void announce(std::uint32_t option) override { platform_proxy_backend().announce(option); }
  std::expected<SavedProxyState, std::string> capture_proxy() override {
    return platform_proxy_backend().capture_proxy();
  }
  std::expected<void, std::string> write_back(const SavedProxyState& saved) override {
    return platform_proxy_backend().write_back(saved);
  }
  // Reports that the read-back has begun, then blocks until go_on(). With read_before_wait_ the
  // answer dates from before whatever the test does in between, without it from after. A promise
  // can be set only once and hands out its future only once, so one object serves one read-back; a
  // second would throw.
  std::optional<SystemProxySetting> query_lan_proxy() override {
    std::optional<SystemProxySetting> early;
    if (read_before_wait_) early = platform_proxy_backend().query_lan_proxy();
    reading_.set_value();
    go_on_.get_future().wait();
    return read_before_wait_ ? early : platform_proxy_backend().query_lan_proxy();
  }

  void wait_until_reading() { reading_.get_future().wait(); }
  void go_on() { go_on_.set_value(); }

 private:
  bool read_before_wait_;
  std::promise<void> reading_, go_on_;
};

class AfterConnect : public ConnectTest {
 protected:
  AfterConnect() {
    // The user's own setting before any connect: direct, no proxy.
    EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect, std::nullopt));
  }

  // A won flow: its core is in the slot.
  std::uint64_t connected_core(std::string mode = "proxy") {
    subscribe({server("s0")}, "s0", std::move(mode));
    // Teardown first ends what an earlier case of the same test left connected, and returns the
    // generation the new flow has to carry.
    const auto generation = teardown_connection(app, *state);
    const auto won = run(connect_flow(*state, "s0", std::nullopt, generation));
    EXPECT_TRUE(won) << won.error();
    app.clear_events();
    return generation;
  }
};

TEST_F(AfterConnect, ProxyModePointsTheSystemProxyAtTheCore) {
  const auto generation = connected_core();
  const std::string address = "127.0.0.1:" + std::to_string(*held_port());
  ASSERT_TRUE(after_connect(app, *state, server("s0"), 42, generation));

  const auto setting = query_system_proxy();
  ASSERT_TRUE(setting);
  const auto flags = testing::proxy_flags_as_read_back(kProxyTypeDirect | kProxyTypeProxy);
  EXPECT_EQ(setting->flags, flags);
  EXPECT_EQ(setting->server, address);
  EXPECT_TRUE(logged("connected Server s0 port=" + std::to_string(*held_port()) +
                     " 42ms sysproxy: flags=" + std::to_string(flags) + " server=" + address +
                     " ras=0"));
  EXPECT_EQ(app.tray()->tooltip(), "Korvenal — подключено");
  EXPECT_TRUE(sent({"conn", true}));
  // The exit address is reported apart from the step's own result, so the test polls for the
  // event.
  ASSERT_TRUE(wait_until([&] { return !app.events_named("exit-ip").empty(); }));
  EXPECT_EQ(app.events_named("exit-ip").at(0).payload,
            (shell::Json{{"country", "NL"}, {"ip", "203.0.113.7"}}));

  teardown_connection(app, *state);
  EXPECT_EQ(query_system_proxy()->flags, kProxyTypeDirect) << "the user's flags came back";
}

TEST_F(AfterConnect, TheUsersSettingIsRecordedOncePerConnection) {
  const auto users = capture_system_proxy();
  ASSERT_TRUE(users);
  const auto generation = connected_core();
  ASSERT_TRUE(after_connect(app, *state, server("s0"), 1, generation));
  // value_or turns a failed read into none, the same as an empty record. Neither can equal users,
  // which was checked to hold a value, so a match proves that the record was read.
  EXPECT_EQ(read_proxy_record(state->data_dir).value_or(std::nullopt), users);
  // A reconnect of the same connection finds our own setting and must not keep it.
  ASSERT_TRUE(after_connect(app, *state, server("s0"), 1, generation));
  EXPECT_EQ(read_proxy_record(state->data_dir).value_or(std::nullopt), users);
  teardown_connection(app, *state);
  EXPECT_EQ(capture_system_proxy(), users);
  EXPECT_FALSE(std::filesystem::exists(state->data_dir / kProxyRecordFileName));
}

TEST_F(AfterConnect, TheRecordIsOwnerOnly) {
  if (testing::under_wine()) GTEST_SKIP() << "Windows keeps no owner-only mode bits";
  ASSERT_TRUE(after_connect(app, *state, server("s0"), 1, connected_core()));
  const auto perms = std::filesystem::status(state->data_dir / kProxyRecordFileName).permissions();
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A manual proxy of the user's own, with a server and a bypass list of theirs.
TEST_F(AfterConnect, TheUsersOwnProxyComesBackAfterTheConnection) {
  ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "proxy.corp.example:3128"));
  const auto users = capture_system_proxy();
  ASSERT_TRUE(users);
  ASSERT_TRUE(after_connect(app, *state, server("s0"), 1, connected_core()));
  EXPECT_EQ(query_system_proxy()->server, "127.0.0.1:" + std::to_string(*held_port()));
  teardown_connection(app, *state);

  const auto setting = query_system_proxy();
  EXPECT_EQ(setting->flags, testing::proxy_flags_as_read_back(kProxyTypeDirect | kProxyTypeProxy));
  EXPECT_EQ(setting->server, "proxy.corp.example:3128");
  // Comparing the whole captured state covers what the flags and the server alone would miss.
  EXPECT_EQ(capture_system_proxy(), users);
}

TEST_F(AfterConnect, WithoutARecordTheProxyIsNotApplied) {
  // The record's folder cannot exist: its parent is a file.
  testing::write_file(dir.path() / "not-a-folder", "");
  state->data_dir = dir.path() / "not-a-folder" / "data";
  const auto users = capture_system_proxy();
  const auto generation = connected_core();

  // The record has to be written before the proxy is touched, because without it the user's
  // setting could not be given back later. When that fails, the step leaves the setting as it was
  // and ends the connection too.
  const auto answer = after_connect(app, *state, server("s0"), 1, generation);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with(
      "sysproxy: cannot record the user's proxy setting: proxy-restore.json: "))
      << answer.error();
  EXPECT_EQ(capture_system_proxy(), users);
  EXPECT_FALSE(held_server()) << "the connection was torn down";
  EXPECT_TRUE(sent({"conn", false}));
}

TEST_F(AfterConnect, EndedConnectionsAreLeftAlone) {
  struct Case {
    const char* what;
    bool empty_slot;  // else only the generation moves, as when a newer connect began
  };
  const std::vector<Case> cases = {
      {"a disconnect emptied the slot", true},
      {"a newer connect raised the generation", false},
  };
  for (const auto& c : cases) {
    const auto generation = connected_core();
    if (c.empty_slot) {
      teardown_connection(app, *state);
    } else {
      // The core stays in the slot here, so a check of the slot alone would take the old
      // connection for a live one; only the generation shows that it is over.
      ++connect_generation;
    }
    app.clear_events();
    const auto lines = log_lines().size();
    const auto answer = after_connect(app, *state, server("s0"), 1, generation);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), "cancelled") << c.what;
    EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u) << c.what;
    EXPECT_EQ(log_lines().size(), lines) << c.what;
    EXPECT_TRUE(app.events().empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(state->data_dir / kProxyRecordFileName)) << c.what;
  }
}

TEST_F(AfterConnect, TunModeLeavesTheSystemProxyAlone) {
  ASSERT_TRUE(apply_system_proxy(kProxyTypeDirect | kProxyTypeProxy, "10.1.1.1:3128"));
  const auto generation = connected_core("tun");
  ASSERT_TRUE(after_connect(app, *state, server("s0"), 7, generation));
  EXPECT_TRUE(logged("connected Server s0 tun 7ms"));
  EXPECT_EQ(query_system_proxy()->server, "10.1.1.1:3128");
  // Tun mode changes no proxy setting, so there is nothing to record for giving back.
  EXPECT_FALSE(std::filesystem::exists(state->data_dir / kProxyRecordFileName));
  EXPECT_TRUE(sent({"conn", true}));
}

TEST_F(AfterConnect, ADisconnectDuringTheReadBackCancelsQuietly) {
  struct Case {
    const char* what;
    bool read_before_wait;
  };
  // Each case tempts the step into a different wrong result. A read after the teardown finds the
  // user's setting, which looks like a proxy that did not apply; a read from before it finds our
  // address, which looks like success. Both must end as "cancelled", so the step has to check that
  // the connection is still current after the read-back, whatever it found.
  const std::vector<Case> cases = {
      {"the read-back finds the user's setting given back", false},
      {"the read-back had found ours", true},
  };
  for (const auto& c : cases) {
    const auto generation = connected_core();
    const auto lines = log_lines().size();
    HeldReadBack proxy(c.read_before_wait);
    // The step needs a thread of its own: a deferred launch would start only at get(), and
    // wait_until_reading() would never return.
    auto step = std::async(std::launch::async, [&] {
      return after_connect(app, *state, server("s0"), 1, generation, proxy);
    });
    proxy.wait_until_reading();
    // The step is still blocked in its read-back here, so this call would hang if the step held a
    // lock that teardown needs.
    teardown_connection(app, *state);
    proxy.go_on();
    const auto answer = step.get();
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), "cancelled") << c.what;
    EXPECT_EQ(log_lines().size(), lines) << c.what << ": no sysproxy failure, no connected line";
    EXPECT_FALSE(sent({"conn", true})) << c.what;
    EXPECT_EQ(app.events_named("conn").back().payload, false) << c.what;
    EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u) << c.what;
  }
}

TEST_F(AfterConnect, ItsTrayLabelsNeverOverwriteALaterDisconnect) {
  app.queue_main_thread();  // this thread is the main thread from now on
  // Joining the worker means the step has returned, while its label changes still wait in the main
  // thread's queue.
  const auto finish_on_a_worker = [&](std::uint64_t generation) {
    std::thread([&] {
      EXPECT_TRUE(after_connect(app, *state, server("s0"), 1, generation));
    }).join();
  };
  finish_on_a_worker(connected_core());
  app.run_main_thread_queue();
  EXPECT_EQ(app.tray()->tooltip(), "Korvenal — подключено");

  finish_on_a_worker(connected_core());
  // The disconnect sets its labels before the step's older changes run. Those must find the
  // connection ended and do nothing, or the tray would show a connection that is gone.
  teardown_connection(app, *state);  // a disconnect, run at once on the main thread
  app.run_main_thread_queue();       // the loop then runs what the step had asked for
  EXPECT_EQ(app.tray()->tooltip(), "Korvenal — отключено");
  EXPECT_EQ(app.menu_item("toggle")->text(), "Подключить");
  EXPECT_EQ(app.menu_item("status")->text(), "○ Не защищено");
}

TEST(ProxyReadback, StatusOrTheReasonItIsNotOurs) {
  struct Case {
    std::optional<SystemProxySetting> read;
    std::expected<std::string, std::string> status;
  };
  // No read-back at all counts as applied, since nothing contradicts it. Otherwise both the proxy
  // flag and the address must match: flags=1 with the right address fails because the proxy is not
  // switched on, and flags=3 with another address fails because it is not ours.
  const std::vector<Case> cases = {
      {std::nullopt, "applied (readback unavailable)"},
      {SystemProxySetting{3, "127.0.0.1:9000"}, "flags=3 server=127.0.0.1:9000 ras=2"},
      {SystemProxySetting{1, "127.0.0.1:9000"},
       std::unexpected("proxy did not apply: flags=1 server=127.0.0.1:9000")},
      {SystemProxySetting{3, "10.0.0.1:8080"},
       std::unexpected("proxy did not apply: flags=3 server=10.0.0.1:8080")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_readback_status(c.read, "127.0.0.1:9000", 2), c.status);
  }
}

}  // namespace
}  // namespace korvenal
