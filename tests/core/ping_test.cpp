/*
 * Times TCP connection attempts to a local listener, a refused port and a listener whose backlog
 * is full, one at a time through the TcpPing fixture and then as a list through ping_servers. The
 * remaining tests need no network: they sort results and servers with ping_order and
 * candidate_order, and check the JSON text of the results. Both orderings are used with a stable
 * sort, so entries that compare equal keep their place.
 */
#include "core/ping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <thread>

#include "core/process.h"
#include "core_fixture.h"
#include "http_server/http_server.h"
#include "ping_fixture.h"
#include "util/json.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using test::TcpPing;

// If no port can be found, the failure is recorded and port 1 is used so that the calling test can
// finish.
std::uint16_t refused_port() {
  const auto port = free_local_port();  // nothing listens there now
  EXPECT_TRUE(port.has_value());
  return port.value_or(1);
}

Server server_at(std::string id, std::string host, std::uint16_t port) {
  Server server;
  server.id = std::move(id);
  server.host = std::move(host);
  server.port = port;
  return server;
}

TEST_F(TcpPing, ListeningServerAnswersWellWithinTheLimit) {
  test::HttpServer server;
  const auto ms = ping("127.0.0.1", server.port());
  ASSERT_TRUE(ms.has_value());
  EXPECT_LT(*ms, 2000u);
}

// localhost may resolve to ::1 first, where the IPv4 test server does not listen, so the ping has
// to go on to the next address.
TEST_F(TcpPing, NamesAreResolvedAndEveryAddressTried) {
  test::HttpServer server;
  EXPECT_TRUE(ping("localhost", server.port()).has_value());
}

// An empty host, a refused connection and a name too long for DNS. The 1 s bound shows that none
// of them waits for the 2 s deadline.
TEST_F(TcpPing, QuickFailuresGiveNoneAtOnce) {
  const std::string too_long_to_resolve(300, 'a');  // refused by the resolver, nothing sent
  const struct {
    std::string host;
    std::uint16_t port;
  } cases[] = {{"", 443}, {"127.0.0.1", refused_port()}, {too_long_to_resolve, 443}};
  for (const auto& c : cases) {
    EXPECT_EQ(ping(c.host, c.port), std::nullopt) << c.host;
    EXPECT_LT(took_, 1s) << c.host;
  }
}

// With the backlog full the connection is neither accepted nor refused, so the deadline alone ends
// the attempt. The upper bound leaves 300 ms for scheduling.
TEST_F(TcpPing, BlackHoledAddressGivesNoneAtTwoSeconds) {
  test::FullBacklog black_hole;
  EXPECT_EQ(ping("127.0.0.1", black_hole.port()), std::nullopt);
  EXPECT_GE(took_, 2000ms);
  EXPECT_LT(took_, 2300ms);
}

// s0 needs the full 2 s and still comes first. A server that fails keeps its place with an empty
// time instead of being left out, so the caller can match results by position.
TEST(PingServers, ResultsKeepTheServerOrderWhateverAnswersFirst) {
  test::FullBacklog black_hole;
  test::HttpServer listening;
  asio::thread_pool pool(2);
  const auto results = test::run_on(
      pool, ping_servers({server_at("s0", "127.0.0.1", black_hole.port()),
                          server_at("s1", "127.0.0.1", listening.port()), server_at("s2", "", 443),
                          server_at("s3", "127.0.0.1", refused_port()),
                          server_at("s4", "::1", listening.port())}));
  ASSERT_EQ(results.size(), 5u);
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(results[i].id, "s" + std::to_string(i));
  EXPECT_EQ(results[0].ms, std::nullopt);
  EXPECT_TRUE(results[1].ms.has_value());
  EXPECT_EQ(results[2].ms, std::nullopt);
  EXPECT_EQ(results[3].ms, std::nullopt);
  EXPECT_EQ(results[4].ms, std::nullopt);  // the test server listens on IPv4 only
  EXPECT_EQ(test::run_on(pool, ping_servers({})), std::vector<PingResult>{});
}

// c at 40 leads. a and d tie at 120 and b and e have no time, so within each pair the input order
// remains, which holds because the sort is stable.
TEST(PingOrder, FastestFirstUnansweredLastInTheirOrder) {
  std::vector<PingResult> results{
      {"a", 120}, {"b", std::nullopt}, {"c", 40}, {"d", 120}, {"e", std::nullopt}};
  std::ranges::stable_sort(results, ping_order);
  std::vector<std::string> ids;
  for (const auto& r : results) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "d", "b", "e"}));
}

// Balanced decides first and the country second. Among the balanced ones d, without a country,
// goes ahead of c from RU. Of the rest, b and e keep their order and a comes last: the comparison
// is exact, so lower-case ru does not count as Russia.
TEST(CandidateOrder, BalancedFirstRussiaLastWithinEachGroup) {
  auto server = [](std::string id, bool balanced, std::optional<std::string> country) {
    Server s;
    s.id = std::move(id);
    s.balanced = balanced;
    s.country = std::move(country);
    return s;
  };
  std::vector<Server> servers{server("a", false, "RU"), server("b", false, "DE"),
                              server("c", true, "RU"), server("d", true, std::nullopt),
                              server("e", false, "ru")};
  std::ranges::stable_sort(servers, candidate_order);
  std::vector<std::string> ids;
  for (const auto& s : servers) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "c", "b", "e", "a"}));
}

// A missing time becomes null, so each pair keeps two elements, and a quote inside an id is
// escaped.
TEST(PingResultsJson, CompactArrayOfPairs) {
  EXPECT_EQ(write_json_compact(ping_results_json({})), "[]");
  EXPECT_EQ(write_json_compact(ping_results_json({{"s0", 87}, {"s\"1", std::nullopt}})),
            R"([["s0",87],["s\"1",null]])");
}

}  // namespace
}  // namespace korvenal
