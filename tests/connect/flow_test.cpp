#include "connect/flow.h"

#include "connect/teardown.h"
#include "connect_fixture.h"

namespace korvenal {
namespace {

using testing::ConnectTest;
using testing::running_cores;
using testing::wait_until;

class Flow : public ConnectTest {
 protected:
  std::expected<FlowWin, std::string> flow(std::string location,
                                           std::optional<std::string> avoid = std::nullopt) {
    // The teardown also stops a core won by an earlier call, so a test can run several flows in a
    // row.
    const auto generation = teardown_connection(app, *state);
    return run(connect_flow(*state, std::move(location), std::move(avoid), generation));
  }
};

TEST_F(Flow, AutoTriesAtMostFourInPingThenCandidateOrder) {
  // This server is there only to listen: a ping to its port is answered, while the other servers
  // point at a port where nothing listens.
  test::HttpServer answers_ping;
  auto fast = server("s5", "reject");
  fast.port = answers_ping.port();
  // The full order is s4 (balanced), s5 (answered the ping), then s0, s2, s3 as listed, then s1
  // for "RU". The limit of four cuts it after s2, so s3 and s1 are never started.
  subscribe({server("s0", "reject"), server("s1", "reject", "RU"), server("s2", "reject"),
             server("s3", "reject"), server("s4", "reject", "NL", true), fast});
  const auto answer = flow("auto");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("core_exit: ")) << answer.error();
  // Balanced first; the one that answered the ping before the silent ones; "RU" last.
  EXPECT_EQ(attempts(), (std::vector<std::string>{"start Server s4", "start Server s5",
                                                  "start Server s0", "start Server s2"}));
  EXPECT_EQ(running_cores(), 0);
}

TEST_F(Flow, TheFirstWorkingCandidateWinsAndKeepsItsCore) {
  // The two failures happen at different stages: "reject" ends the core while it starts, which
  // logs a "start" line, whereas "no-forward" gets a running core that fails the probe, which logs
  // a "check" line.
  subscribe({server("s0", "reject"), server("s1", "no-forward"), server("s2"), server("s3")});
  const auto answer = flow("auto");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->server.id, "s2");
  EXPECT_EQ(held_server(), "s2");
  EXPECT_EQ(running_cores(), 1);
  const auto lines = attempts();
  // Two lines for four servers: the winner s2 logs no failure, and s3 is not tried once s2 has
  // won.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "start Server s0");
  EXPECT_EQ(lines[1], "check Server s1");
  EXPECT_TRUE(logged("check Server s1: server_unreachable: "));
}

TEST_F(Flow, AChosenIdIsTheOnlyCandidate) {
  subscribe({server("s0"), server("s1"), server("s2", "reject")});
  const auto won = flow("s1");
  ASSERT_TRUE(won) << won.error();
  EXPECT_EQ(won->server.id, "s1");
  EXPECT_EQ(held_server(), "s1");

  const auto failed = flow("s2");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("core_exit: "));
  // The log covers both flows of this test. The win of s1 left no line, so the failure of s2 is
  // the only entry, which also shows that no other server was tried in its place.
  EXPECT_EQ(attempts(), std::vector<std::string>{"start Server s2"});
  EXPECT_EQ(running_cores(), 0) << "the chosen flow stopped the earlier core";
}

TEST_F(Flow, LocationsWithoutACandidate) {
  struct Case {
    // No value means no subscription at all, as opposed to one with an empty list; both give
    // "no_servers", whatever the location. "no_server" is for a list that lacks the id, and ids
    // are compared with case, so "S0" does not find "s0".
    std::optional<std::vector<Server>> servers;
    const char* location;
    const char* error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "auto", "no_servers"},
      {std::vector<Server>{}, "auto", "no_servers"},
      {std::vector<Server>{}, "s0", "no_servers"},
      {std::vector<Server>{server("s0")}, "s9", "no_server"},
      {std::vector<Server>{server("s0")}, "S0", "no_server"},
  };
  for (const auto& c : cases) {
    if (c.servers) {
      subscribe(*c.servers, c.location);
    } else {
      state->profile.with([](Profile& profile) { profile.sub.reset(); });
    }
    const auto answer = flow(c.location);
    ASSERT_FALSE(answer) << c.location;
    EXPECT_EQ(answer.error(), c.error) << c.location;
  }
  // None of the cases got as far as starting a core.
  EXPECT_TRUE(attempts().empty());
}

TEST_F(Flow, TheAvoidedServerIsTriedLast) {
  subscribe({server("s0"), server("s1", "reject"), server("s2")});
  const auto answer = flow("auto", "s0");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->server.id, "s2");
  // Avoiding s0 turns s0, s1, s2 into s1, s2, s0. s1 is rejected and s2 wins, so the working s0 is
  // never needed.
  EXPECT_EQ(attempts(), std::vector<std::string>{"start Server s1"});

  subscribe({server("s0", "reject")}, "s0");
  const auto alone = flow("s0", "s0");
  ASSERT_FALSE(alone);
  EXPECT_TRUE(alone.error().starts_with("core_exit: ")) << "a single candidate is still tried";
}

TEST_F(Flow, OnlyTheAvoidedServerMoves) {
  struct Case {
    std::vector<const char*> ids;
    std::optional<std::string> avoid;
    std::vector<const char*> order;
  };
  const std::vector<Case> cases = {
      {{"a", "b", "c", "d"}, "b", {"a", "c", "d", "b"}},
      {{"a", "b", "c", "d"}, "d", {"a", "b", "c", "d"}},
      {{"a", "b", "c", "d"}, "x", {"a", "b", "c", "d"}},  // cut off or unknown: no change
      {{"a", "b", "c", "d"}, std::nullopt, {"a", "b", "c", "d"}},
      {{"a"}, "a", {"a"}},
  };
  for (const auto& c : cases) {
    std::vector<Server> servers;
    for (const char* id : c.ids) servers.push_back(server(id));
    // The list is reordered in place and the others keep their relative order, which preserves the
    // ranking made before: avoiding b turns a, b, c, d into a, c, d, b.
    move_avoided_last(servers, c.avoid);
    std::vector<std::string> order;
    for (const auto& s : servers) order.push_back(s.id);
    EXPECT_EQ(order, std::vector<std::string>(c.order.begin(), c.order.end()));
  }
}

TEST_F(Flow, AMissingCoreProgramStopsTheLoop) {
  state->core_paths.core_exe = dir.path() / "missing" / "xray";
  subscribe({server("s0"), server("s1")});
  const auto answer = flow("auto");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "core_missing");
  // A missing program would fail in the same way for each server, so the flow ends at the first
  // one. The single log line proves that s1 was not tried.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"start Server s0: core_missing"});
}

TEST_F(Flow, TunModeNamesACoreThatExitedLast) {
  subscribe({server("s0", "reject"), server("s1", "reject")}, "auto", "tun");
  const auto answer = flow("auto");
  ASSERT_FALSE(answer);
  ASSERT_TRUE(answer.error().starts_with("tun_failed: core_exit: ")) << answer.error();
  // The error can run over several lines, but the log entry is matched by its first line only.
  // Without a line break, find gives npos and substr keeps the whole text.
  const std::string last = answer.error().substr(std::string("tun_failed: ").size());
  EXPECT_TRUE(logged("tun failed: " + last.substr(0, last.find('\n'))));

  // Only the last error counts: an earlier exit with a later time-out is not a tun failure.
  subscribe({server("s0", "reject"), server("s1", "no-http")}, "auto", "tun");
  const auto timed_out = flow("auto");
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().starts_with("core_timeout: ")) << timed_out.error();
}

TEST(ProbeBudget, BalancersGetTwentySecondsInBothModes) {
  using std::chrono::seconds;
  struct Case {
    const char* config;
    seconds proxy, tun;
  };
  // Only a non-empty array under routing.balancers counts as a balancer. An empty array, an object
  // in its place, a routing or config of the wrong type and a missing routing all fall back to 0 s
  // in proxy mode and 10 s in tun mode, without throwing.
  const std::vector<Case> cases = {
      {R"({"routing": {"balancers": [{"tag": "b"}]}})", seconds(20), seconds(20)},
      {R"({"routing": {"balancers": []}})", seconds(0), seconds(10)},
      {R"({"routing": {"balancers": {"tag": "b"}}})", seconds(0), seconds(10)},
      {R"({"routing": []})", seconds(0), seconds(10)},
      {R"({"outbounds": []})", seconds(0), seconds(10)},
      {R"([1])", seconds(0), seconds(10)},
  };
  for (const auto& c : cases) {
    Server s;
    s.config = nlohmann::json::parse(c.config);
    EXPECT_EQ(probe_budget(s, false), c.proxy) << c.config;
    EXPECT_EQ(probe_budget(s, true), c.tun) << c.config;
  }
}

TEST_F(Flow, ADisconnectDuringTheProbeCancelsAndLeavesNoCore) {
  subscribe({server("s0"), server("s1")});
  // The slow answer keeps the probe open long enough for the teardown below to land in the middle
  // of it.
  check_delay_ms = 1500;
  const auto generation = teardown_connection(app, *state);
  // The run helper would block until the flow ended, so the flow is spawned here and its future
  // kept while this thread disconnects.
  auto answer = asio::co_spawn(
      app.runtime(), connect_flow(*state, "auto", std::nullopt, generation), asio::use_future);
  ASSERT_TRUE(wait_until([&] { return check.request_count() + check.connection_count() > 0; }));
  teardown_connection(app, *state);
  // Waiting for the flow to end comes before the checks, so that they see its final state and not
  // a core it is still stopping.
  const auto result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_FALSE(held_server());
  EXPECT_EQ(running_cores(), 0);
  EXPECT_EQ(attempts(), std::vector<std::string>{}) << "the second candidate is never started";
}

TEST_F(Flow, AFlowWhoseGenerationEndedWhileItsCoreStartedDropsThatCore) {
  subscribe({server("s0")});
  // The second teardown makes the first one's generation stale before the flow even begins. That
  // gives the same outcome as a disconnect during the start, but without depending on timing.
  const auto stale = teardown_connection(app, *state);
  teardown_connection(app, *state);
  const auto answer = run(connect_flow(*state, "s0", std::nullopt, stale));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "cancelled");
  EXPECT_EQ(running_cores(), 0);
}

}  // namespace
}  // namespace korvenal
