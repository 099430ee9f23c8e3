#include "core/traffic.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/ping.h"
#include "core/process.h"
#include "core_fixture.h"
#include "http_server/http_server.h"
#include "net/http.h"
#include "util/json.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;

TEST(TrafficFromStats, SumsTheCountedOutbounds) {
  // "direct", "block" and "metrics" are left out, by exact spelling: "Direct" still counts. The
  // rest are added up, so 10 + 1 and 20 + 2 give {11, 22}. A value that is missing, negative,
  // fractional in form or a string counts as 0 without spoiling its neighbours, which is why only
  // the 2 is left of the "a" and "b" pair.
  const struct {
    const char* body;
    Traffic expected;
  } cases[] = {
      {R"({"stats":{"outbound":{"proxy":{"uplink":100,"downlink":200},"direct":{"uplink":5,"downlink":7},
          "block":{"uplink":1,"downlink":1},"metrics":{"uplink":3,"downlink":3}}}})",
       {100, 200}},
      {R"({"stats":{"outbound":{"proxy":{"uplink":10,"downlink":20},"own":{"uplink":1,"downlink":2}}}})",
       {11, 22}},
      {R"({"stats":{"outbound":{"Direct":{"uplink":4,"downlink":6}}}})", {4, 6}},
      {R"({"stats":{"outbound":{"proxy":{"uplink":9}}}})", {9, 0}},
      {R"({"stats":{"outbound":{"a":{"uplink":12.0,"downlink":-5},"b":{"uplink":"3","downlink":2}}}})",
       {0, 2}},
      {R"({"stats":{"outbound":{"a":[1,2],"b":{"uplink":1,"downlink":1}}}})", {1, 1}},
      {R"({"stats":{"outbound":[]}})", {0, 0}},
      {R"({"stats":{}})", {0, 0}},
      {R"({"stats":"x"})", {0, 0}},
      {R"([])", {0, 0}},
      {"not json", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(traffic_from_stats(c.body), c.expected) << c.body;
}

TEST(TrafficJson, UpThenDown) {
  // Compares the text, so the key order matters: sorted keys would put "down" first.
  EXPECT_EQ(write_json_compact(traffic_json({1234, 56789})), R"({"up":1234,"down":56789})");
}

TEST(ReadCoreTraffic, NoCoreGivesZeros) {
  EXPECT_EQ(test::run_async(read_core_traffic(std::nullopt)), Traffic{});
}

TEST(ReadCoreTraffic, CountsAreReadWhateverTheStatus) {
  test::HttpServer metrics([](const test::Request& request) {
    test::Reply reply;
    reply.status = request.target == "/debug/vars" ? 500 : 404;
    reply.body = R"({"stats":{"outbound":{"proxy":{"uplink":3,"downlink":4}}}})";
    return reply;
  });
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(test::run_async(read_core_traffic(metrics.port())), (Traffic{3, 4}));
}

// The metrics listener is our own loopback peer: a proxy named by the environment, dead or
// alive, is never asked.
TEST(ReadCoreTraffic, TheEnvironmentsProxyIsNeverAsked) {
  test::HttpServer metrics([](const test::Request&) {
    test::Reply reply;
    reply.body = R"({"stats":{"outbound":{"proxy":{"uplink":3,"downlink":4}}}})";
    return reply;
  });
  test::HttpServer recording_proxy;
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(*free_local_port());
  for (const auto& proxy : {recording_proxy.url(""), dead_proxy}) {
    const testing::ScopedEnv http_proxy("http_proxy", proxy);
    const testing::ScopedEnv all_proxy("all_proxy", proxy);
    EXPECT_EQ(test::run_async(read_core_traffic(metrics.port())), (Traffic{3, 4})) << proxy;
  }
  EXPECT_EQ(recording_proxy.connection_count(), 0);
}

TEST(ReadCoreTraffic, SilentListenerGivesZerosAfterTwoSeconds) {
  test::HttpServer silent({}, test::HttpServer::Mode::silent);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(test::run_async(read_core_traffic(silent.port())), Traffic{});
  const auto took = std::chrono::steady_clock::now() - began;
  // Shows that the call really waited for an answer; 100 ms of slack is allowed below the two
  // seconds.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3000ms);
}

using CoreTraffic = test::CoreFixture;

// Calls waiting on a silent metrics port hold no thread: a latency test on the same two
// threads is done while they still wait.
TEST(ReadCoreTraffic, WaitingCallsHoldBackNoOtherTask) {
  test::HttpServer silent({}, test::HttpServer::Mode::silent);
  test::HttpServer peer;
  // There are as many threads as waiting calls, so if those calls blocked, none would be left for
  // the latency test.
  asio::thread_pool pool(2);
  std::atomic<int> traffic_done{0};
  // The coroutine reaches its captures through this closure, so the closure is a named local that
  // outlives both calls.
  const auto traffic = [&]() -> asio::awaitable<void> {
    co_await read_core_traffic(silent.port());
    ++traffic_done;
  };
  auto first = asio::co_spawn(pool, traffic(), asio::use_future);
  auto second = asio::co_spawn(pool, traffic(), asio::use_future);
  while (silent.connection_count() < 2) std::this_thread::sleep_for(5ms);

  Server server = test::standin_server();
  server.port = peer.port();
  const auto pings = asio::co_spawn(pool, ping_servers({server}), asio::use_future).get();
  // Still zero because the ping has finished well inside the two-second wait of both calls.
  EXPECT_EQ(traffic_done.load(), 0);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_TRUE(pings[0].ms.has_value());
  // Each future becomes ready only after its increment, so the count is exactly 2 once both have
  // returned.
  first.get();
  second.get();
  EXPECT_EQ(traffic_done.load(), 2);
}

TEST_F(CoreTraffic, ForwardedBytesAreCountedUnderTheProxyTag) {
  auto core = start();
  ASSERT_TRUE(core.has_value()) << core.error();
  // A fresh core starts at zero, so the later counts come from the download alone.
  EXPECT_EQ(test::run_async(read_core_traffic(core->metrics_port)), Traffic{});
  test::HttpServer origin([](const test::Request&) {
    test::Reply reply;
    reply.body = std::string(1000, 'x');
    return reply;
  });
  HttpRequest request{
      .url = origin.url("/file"),
      .timeout = 5s,
      .proxy = HttpProxy::via("http://127.0.0.1:" + std::to_string(core->http_port))};
  const auto answer = test::run_async(http_fetch(request));
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  const auto counted = test::run_async(read_core_traffic(core->metrics_port));
  EXPECT_GT(counted.up, 0u);
  // The body alone is 1000 bytes, and the response head takes the count above that.
  EXPECT_GT(counted.down, 1000u);
  stop_core(std::move(*core));
}

}  // namespace
}  // namespace korvenal
