#include <gtest/gtest.h>

#include "http_server/http_server.h"
#include "lib_fixture.h"

namespace korvenal {
namespace {

using shell::Json;
using testing::LibTest;

class MeasureCommands : public LibTest {
 protected:
  MeasureCommands() { set_up(true); }

  // Replaces the whole server list. Ids follow the position, so the first host is "s0" and the
  // second "s1".
  void store_servers(const std::vector<std::pair<std::string, std::uint16_t>>& hosts) {
    SubInfo sub;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      Server server;
      server.id = "s" + std::to_string(i);
      server.host = hosts[i].first;
      server.port = hosts[i].second;
      sub.servers.push_back(server);
    }
    state().profile.with([&](Profile& profile) { profile.sub = sub; });
  }
};

TEST_F(MeasureCommands, PingWithoutServersAnswersAnEmptyList) {
  // Asked first with the profile as start-up left it, then with a stored list that is empty.
  EXPECT_EQ(invoke("ping", Json::object()), Json::array());
  store_servers({});
  EXPECT_EQ(invoke("ping", Json::object()), Json::array());
}

TEST_F(MeasureCommands, PingAnswersEveryServerInOrder) {
  test::HttpServer listening;
  // The empty host cannot be measured and must still hold its place in the answer, with null as
  // its time.
  store_servers({{"", 443}, {"127.0.0.1", listening.port()}});
  auto answer = invoke("ping", Json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  EXPECT_EQ((*answer)[0], (Json{"s0", nullptr}));
  EXPECT_EQ((*answer)[1][0], "s1");
  EXPECT_TRUE((*answer)[1][1].is_number_unsigned());
}

TEST_F(MeasureCommands, TrafficWithoutACoreIsZero) {
  EXPECT_EQ(invoke("traffic", Json::object()), (shell::Answer{{"up", 0}, {"down", 0}}));
}

// Only the proxy outbounds count: up is 10 + 5 = 15, and "direct" is left out. The missing
// downlink of "proxy-2" counts as 0, so down stays 20.
TEST_F(MeasureCommands, TrafficSumsTheCoresOutboundCounters) {
  test::HttpServer metrics([](const test::Request& request) {
    if (request.target != "/debug/vars") return test::Reply{.status = 404};
    return test::Reply{.body = R"({"stats":{"outbound":{"proxy":{"uplink":10,"downlink":20},)"
                               R"("direct":{"uplink":1000,"downlink":1000},)"
                               R"("proxy-2":{"uplink":5}}}})"};
  });
  connect_core("s0", false, 18080, metrics.port());
  EXPECT_EQ(invoke("traffic", Json::object()), (shell::Answer{{"up", 15}, {"down", 20}}));
}

TEST(MeasureCommandsWithoutState, AnswerTheMissingStateErrorFromTheTask) {
  testing::FakeApp bare;
  std::promise<std::expected<shell::Answer, std::string>> answer;
  shell::Invocation call{"traffic", Json::object(), "main",
                         [&](std::expected<shell::Answer, std::string> a) { answer.set_value(a); }};
  ASSERT_TRUE(invoke_handler(bare, call));
  EXPECT_EQ(answer.get_future().get().error(), "state not managed for the command `traffic`");
}

}  // namespace
}  // namespace korvenal
