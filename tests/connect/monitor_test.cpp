#include "connect/monitor.h"

#include <asio/detached.hpp>
#include <atomic>
#include <thread>

#include "connect/after_connect.h"
#include "connect/flow.h"
#include "connect/teardown.h"
#include "connect_fixture.h"

namespace korvenal {
namespace {

using testing::ConnectTest;
using testing::running_cores;
using testing::SentEvent;
using testing::wait_until;

class Monitor : public ConnectTest {
 protected:
  Monitor() { EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect, std::nullopt)); }

  // Connects as the connect command does and leaves the monitor watching.
  void connect(std::string location) {
    // The flow, after_connect and the monitor share this one generation, so a single later
    // teardown ends all that belongs to the connection.
    const auto generation = teardown_connection(app, *state);
    const auto won = run(connect_flow(*state, location, std::nullopt, generation));
    // A failed assertion returns from this helper only; the test body would go on without a
    // monitor.
    ASSERT_TRUE(won) << won.error();
    ASSERT_TRUE(after_connect(app, *state, won->server, won->latency_ms, generation));
    // Nobody waits for the monitor, so its results are visible only through events, the log and
    // the state.
    asio::co_spawn(app.runtime(), connection_monitor(app, generation), asio::detached);
  }

  std::vector<shell::Json> core_states() const {
    std::vector<shell::Json> states;
    for (const auto& event : app.events_named("core-state")) states.push_back(event.payload);
    return states;
  }

  bool core_state_sent(const shell::Json& payload) const {
    const auto states = core_states();
    return std::find(states.begin(), states.end(), payload) != states.end();
  }

  void replace_server(Server replacement) {
    // Only the profile entry changes. A core that is already running keeps its old config, and the
    // new one counts from the next start.
    state->profile.with([&](Profile& profile) {
      for (auto& s : profile.sub->servers) {
        if (s.id == replacement.id) s = replacement;
      }
    });
  }

  bool proxy_points_at_core() {
    const auto port = held_port();
    const auto setting = query_system_proxy();
    // No held core or an unreadable setting gives false. The port is compared too, so a proxy
    // still naming the previous core's port does not pass.
    return port && setting && setting->server == "127.0.0.1:" + std::to_string(*port) &&
           (setting->flags & kProxyTypeProxy) != 0;
  }
};

TEST_F(Monitor, AnExitedCoreIsReplacedWithTheOtherServer) {
  subscribe({server("s0", "exit-after=1500"), server("s1")});
  connect("auto");
  ASSERT_EQ(held_server(), "s0");
  // The checks below do not wait, so they rely on "on" being sent only after the new core is held,
  // the proxy points at it and conn=true has gone out.
  ASSERT_TRUE(wait_until([&] { return core_state_sent({{"serverId", "s1"}, {"state", "on"}}); }));
  EXPECT_EQ(core_states().front(), (shell::Json{{"state", "reconnecting"}}));
  EXPECT_TRUE(logged("monitor: core exited: "));
  EXPECT_TRUE(logged(", reconnecting"));
  EXPECT_TRUE(logged("exiting as told")) << "the core's log tail is the reason";
  EXPECT_EQ(held_server(), "s1");
  EXPECT_TRUE(proxy_points_at_core());
  EXPECT_EQ(running_cores(), 1);
  EXPECT_EQ(app.events_named("conn").back().payload, true);

  teardown_connection(app, *state);
  EXPECT_EQ(running_cores(), 0);
  EXPECT_EQ(query_system_proxy()->flags, kProxyTypeDirect);
}

TEST_F(Monitor, OneFailedProbeIsForgivenTwoInARowReconnect) {
  subscribe({server("s0"), server("s1")});
  connect("auto");
  check_fails = true;
  ASSERT_TRUE(wait_until([&] { return check.request_count() >= 2; }));  // the fourth check
  check_fails = false;
  const int good = check.request_count();
  // A second further request shows that the monitor went on past the first good answer instead of
  // reconnecting.
  ASSERT_TRUE(wait_until([&] { return check.request_count() > good + 1; }));
  EXPECT_TRUE(core_states().empty()) << "a good probe resets the count";
  EXPECT_FALSE(logged("no traffic"));
  teardown_connection(app, *state);
}

TEST_F(Monitor, WithoutTrafficTheReconnectFailsOverToADegradedRestart) {
  subscribe({server("s0")}, "s0");
  connect("s0");
  // Kept to prove below that the degraded state runs on a new core and not on the one that lost
  // its traffic.
  const auto first_port = held_port();
  check_fails = true;  // the reconnect's own probe fails too
  ASSERT_TRUE(wait_until([&] {
    return core_state_sent({{"serverId", "s0"}, {"state", "degraded"}});
  }));
  EXPECT_TRUE(logged("monitor: no traffic through the tunnel, reconnecting"));
  EXPECT_TRUE(logged("monitor: reconnect failed: server_unreachable: "));
  // The restarted core has passed no probe, and its line carries 0ms as the latency.
  EXPECT_TRUE(logged("connected Server s0 port=" + std::to_string(*held_port()) + " 0ms"));
  EXPECT_NE(held_port(), first_port);
  EXPECT_TRUE(proxy_points_at_core());
  EXPECT_EQ(running_cores(), 1);
  // The whole list is compared, so an extra "on" or "lost" on the way to "degraded" would fail the
  // test.
  EXPECT_EQ(core_states(), (std::vector<shell::Json>{{{"state", "reconnecting"}},
                                                     {{"serverId", "s0"}, {"state", "degraded"}}}));
  teardown_connection(app, *state);
  EXPECT_EQ(running_cores(), 0);
}

TEST_F(Monitor, AReconnectEndingLostGivesTheProxyBack) {
  subscribe({server("s0", "exit-after=1500")}, "s0");
  connect("s0");
  ASSERT_TRUE(proxy_points_at_core());
  // This must happen before the first core exits by itself. The reconnect then takes the server
  // from the profile again and meets the rejecting config.
  replace_server(server("s0", "reject"));  // neither the reconnect nor the restart can start
  ASSERT_TRUE(wait_until([&] { return core_state_sent({{"state", "lost"}}); }));
  EXPECT_TRUE(logged("monitor: reconnect failed: core_exit: "));
  EXPECT_TRUE(logged("monitor: core cannot start, disconnected"));
  EXPECT_EQ(query_system_proxy()->flags, kProxyTypeDirect);
  EXPECT_FALSE(held_server());
  EXPECT_EQ(running_cores(), 0);
  const auto conn = app.events_named("conn");
  EXPECT_EQ(conn.back().payload, false);
  // "lost" has to be the last state: nothing may be announced once the monitor has given up.
  EXPECT_EQ(core_states().back(), (shell::Json{{"state", "lost"}}));
}

TEST_F(Monitor, ADisconnectDuringTheReconnectEndsItQuietly) {
  subscribe({server("s0", "exit-after=1500"), server("s1")});
  connect("auto");
  check_delay_ms = 1500;  // the reconnect's probe is slow
  ASSERT_TRUE(wait_until([&] { return core_state_sent({{"state", "reconnecting"}}); }));
  // The new core is held before its probe ends, so seeing s1 here means the reconnect is in the
  // middle of its slow check.
  ASSERT_TRUE(wait_until([&] { return held_server() == "s1"; }));
  teardown_connection(app, *state);
  const auto before = core_states().size();
  check_delay_ms = 0;
  ASSERT_TRUE(wait_until([&] { return running_cores() == 0; }));
  // That something does not happen cannot be polled for, so a fixed wait gives a leftover monitor
  // time to act.
  std::this_thread::sleep_for(std::chrono::seconds(2));  // several ticks
  EXPECT_EQ(core_states().size(), before);
  EXPECT_EQ(running_cores(), 0);
  EXPECT_EQ(query_system_proxy()->flags, kProxyTypeDirect);
}

// A connection that comes back (a reconnect or a restart) just as a disconnect arrives.
struct ComingBack {
  const char* what;
  std::vector<std::pair<std::string, std::string>> servers;  // id and stand-in switches
  const char* location;
  bool checks_fail;   // else the first server's core exits
  const char* state;  // what the monitor would send next
};

void PrintTo(const ComingBack& c, std::ostream* out) {
  *out << c.what;
}

class MonitorEndedWhileComingBack : public Monitor,
                                    public ::testing::WithParamInterface<ComingBack> {};

TEST_P(MonitorEndedWhileComingBack, SendsNoMoreStates) {
  const auto& c = GetParam();
  std::vector<Server> servers;
  for (const auto& [id, marker] : c.servers) servers.push_back(server(id, marker));
  subscribe(servers, c.location);
  connect(c.location);
  const auto generation = connect_generation.load();
  std::thread ender;
  std::atomic<bool> ending{false};
  // "conn" true goes out while the connection still holds the core; the disconnect's teardown
  // begins then, and waits for the core.
  const auto listener = app.listen("conn", [&](shell::App&, const shell::Event& event) {
    if (event.payload != "true" || ender.joinable()) return;
    ender = std::thread([&] { teardown_connection(app, *state); });
    EXPECT_TRUE(wait_until([&] { return connect_generation.load() != generation; }));
    ending = true;
  });
  check_fails = c.checks_fail;
  ASSERT_TRUE(wait_until([&] { return ending.load(); }));
  ender.join();
  app.runtime().join();  // the monitor and its lookups have ended
  app.unlisten(listener);
  EXPECT_FALSE(core_state_sent({{"serverId", "s0"}, {"state", c.state}})) << c.what;
  EXPECT_FALSE(core_state_sent({{"serverId", "s1"}, {"state", c.state}})) << c.what;
  EXPECT_EQ(app.events().back(), (SentEvent{"conn", false})) << c.what;
  EXPECT_EQ(running_cores(), 0) << c.what;
  EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, MonitorEndedWhileComingBack,
    ::testing::Values(
        ComingBack{"reconnected on the other server",
                   {{"s0", "exit-after=1500"}, {"s1", ""}},
                   "auto",
                   false,
                   "on"},
        ComingBack{"restarted on the previous server", {{"s0", ""}}, "s0", true, "degraded"}),
    [](const auto& info) { return info.param.checks_fail ? "Restart" : "Reconnect"; });

}  // namespace
}  // namespace korvenal
