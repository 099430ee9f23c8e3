#include "core/exit_ip.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>

#include "core/process.h"
#include "core/traffic.h"
#include "core_fixture.h"
#include "http_server/http_server.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

test::Reply json_reply(std::string body) {
  test::Reply reply;
  reply.body = std::move(body);
  reply.headers = {{"Content-Type", "application/json"}};
  return reply;
}

class ExitIp : public test::CoreFixture {
 protected:
  // The core is stopped before the base class deletes the folder that holds its log.
  void TearDown() override {
    if (core_) stop_core(std::move(*core_));
    CoreFixture::TearDown();
  }

  // The 7 passed on is the generation the lookup belongs to and must equal the initial value of
  // generation_. In tun mode no core is started, and port 1 fills the place of its proxy port.
  std::optional<ExitAddress> lookup(std::vector<std::string> services, bool tun = false) {
    if (!core_ && !tun) {
      auto started = start();
      EXPECT_TRUE(started.has_value()) << started.error();
      core_ = std::move(started).value();
    }
    // Taken after the core has started, so that took_ covers the lookup alone.
    const auto began = Clock::now();
    auto result = test::run_on(pool_, exit_ip_lookup(root_, tun, core_ ? core_->http_port : 1, 7,
                                                     generation_, std::move(services)));
    took_ = Clock::now() - began;
    return result;
  }

  std::string app_log() const {
    std::ifstream in(root_ / "app.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  asio::thread_pool pool_{2};
  std::atomic<std::uint64_t> generation_{7};
  std::optional<CoreProcess> core_;
  Clock::duration took_{};
};

// An empty ip counts as no answer, so the next service is asked and the first one's country X is
// not carried over.
TEST_F(ExitIp, SecondServiceAnswersWhenTheFirstHasNoAddress) {
  test::HttpServer first(
      [](const test::Request&) { return json_reply(R"({"ip":"","country":"X"})"); });
  test::HttpServer second([](const test::Request&) {
    return json_reply(R"({"ip":"203.0.113.7","country_code":"NL"})");
  });
  const auto found = lookup({first.url("/json"), second.url("/geoip")});
  EXPECT_EQ(found, (ExitAddress{"203.0.113.7", "NL"}));
  EXPECT_NE(app_log().find(R"( exit ip: Some(("203.0.113.7", "NL")))"), std::string::npos)
      << app_log();
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(test::header_of(second.requests()[0].headers, "user-agent"), "curl/8");
  EXPECT_GT(test::run_async(read_core_traffic(core_->metrics_port)).up, 0u);  // through the core
}

// The country member is used if it is text, then country_code, then an empty string. In the second
// case country is the number 5, so NL is taken.
TEST_F(ExitIp, CountryTextWinsOverCountryCode) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"ip":"1.2.3.4","country":"DE","country_code":"NL"})", "DE"},
      {R"({"ip":"1.2.3.4","country":5,"country_code":"NL"})", "NL"},
      {R"({"ip":"1.2.3.4"})", ""},
  };
  for (const auto& [body, country] : cases) {
    test::HttpServer service([&](const test::Request&) { return json_reply(body); });
    EXPECT_EQ(lookup({service.url("/json")}), (ExitAddress{"1.2.3.4", country})) << body;
  }
}

// Nothing listens on the port that http_proxy names, so a request that followed the environment
// would fail. An address coming back shows that the variable was ignored.
TEST_F(ExitIp, TunModeGoesDirectlyIgnoringTheProxySettings) {
  const auto refused = free_local_port();
  const testing::ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(*refused));
  test::HttpServer service([](const test::Request&) { return json_reply(R"({"ip":"1.2.3.4"})"); });
  const auto found = lookup({service.url("/json")}, true);
  EXPECT_EQ(found, (ExitAddress{"1.2.3.4", ""}));
}

// Each attempt asks both services, so four attempts make eight requests. The last attempt is
// followed by a pause as well, which gives 4 x 1.5 s = 6 s.
TEST_F(ExitIp, FourFailedAttemptsLogNone) {
  test::HttpServer broken([](const test::Request&) { return json_reply("not json"); });
  EXPECT_EQ(lookup({broken.url("/json"), broken.url("/geoip")}), std::nullopt);
  EXPECT_EQ(broken.request_count(), 8);
  EXPECT_GE(took_, 6000ms);  // four 1.5 s pauses
  EXPECT_LT(took_, 7500ms);
  EXPECT_NE(app_log().find(" exit ip: None\n"), std::string::npos) << app_log();
}

// The generation is looked at after a failed attempt, before the pause, and again before an
// address is handed back.
TEST_F(ExitIp, NewerGenerationStopsTheLookupAndSilencesTheAnswer) {
  test::HttpServer failing([&](const test::Request&) {
    ++generation_;
    return json_reply("{}");
  });
  EXPECT_EQ(lookup({failing.url("/json")}), std::nullopt);
  EXPECT_EQ(failing.request_count(), 1);  // no second attempt
  EXPECT_LT(took_, 1500ms);

  // generation_ is already 8 here while lookup() still passes 7. The first attempt is made all the
  // same and its answer is logged, but the caller gets nothing.
  test::HttpServer answering([&](const test::Request&) {
    ++generation_;
    return json_reply(R"({"ip":"1.2.3.4","country":"FI"})");
  });
  EXPECT_EQ(lookup({answering.url("/json")}), std::nullopt);
  EXPECT_NE(app_log().find(R"(exit ip: Some(("1.2.3.4", "FI")))"), std::string::npos);
}

TEST(ExitIpText, LogLineAndPayload) {
  EXPECT_EQ(exit_ip_log_line(std::nullopt), "exit ip: None");
  EXPECT_EQ(exit_ip_log_line(ExitAddress{"a\"b\\c", "x\ny\x01"}),
            R"(exit ip: Some(("a\"b\\c", "x\ny\u{1}")))");
  // U+0085 is a control character outside ASCII and is escaped too, while the printable U+00E9
  // stays as it is.
  EXPECT_EQ(exit_ip_log_line(ExitAddress{"\x7f", "x\u0085y\u00e9"}),
            "exit ip: Some((\"\\u{7f}\", \"x\\u{85}y\u00e9\"))");
  EXPECT_EQ(exit_ip_payload({"1.2.3.4", ""}).dump(), R"({"country":"","ip":"1.2.3.4"})");
}

}  // namespace
}  // namespace korvenal
