#include "core/probe.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "core/traffic.h"
#include "core_fixture.h"
#include "http_server/http_server.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

class Probe : public test::CoreFixture {
 protected:
  std::expected<std::uint64_t, std::string> probe(std::chrono::milliseconds budget,
                                                  std::vector<std::string> urls) {
    start_once();
    // Starting the core is left out of took_, so the time limits in the tests apply to the probe
    // alone.
    const auto began = Clock::now();
    auto result =
        test::run_on(pool_, probe_connectivity(budget, core_->http_port, std::move(urls)));
    took_ = Clock::now() - began;
    return result;
  }

  // Apart from probe() because ASSERT_TRUE needs a function that returns void. Later calls in the
  // same test find the core running and do nothing.
  void start_once() {
    if (core_) return;
    auto started = start();
    ASSERT_TRUE(started.has_value()) << started.error();
    core_ = std::move(started).value();
  }

  // The core has to end before the base class removes its folder.
  void TearDown() override {
    if (core_) stop_core(std::move(*core_));
    CoreFixture::TearDown();
  }

  static test::Reply status(int code, std::chrono::milliseconds delay = 0ms) {
    test::Reply reply;
    reply.status = code;
    reply.delay = delay;
    return reply;
  }

  asio::thread_pool pool_{2};
  std::optional<CoreProcess> core_;
  Clock::duration took_{};
};

// The server holds its answer back for 150 ms, so a smaller figure would mean the wait was not
// measured.
TEST_F(Probe, AnswerThroughTheCoreGivesItsLatency) {
  test::HttpServer check([](const test::Request&) { return status(204, 150ms); });
  const auto ms = probe(0ms, {check.url("/generate_204")});
  ASSERT_TRUE(ms.has_value()) << ms.error();
  EXPECT_GE(*ms, 150u);
  EXPECT_LT(*ms, 1000u);
  ASSERT_EQ(check.requests().size(), 1u);
  EXPECT_EQ(check.requests()[0].target, "/generate_204");  // the core forwarded it
  // The core's own upload counter has moved, so the request did not bypass it.
  EXPECT_GT(test::run_async(read_core_traffic(core_->metrics_port)).up, 0u);
}

// A 404 still proves that the way through the core works. With two addresses, a connection closed
// without an answer moves the probe on to the second one in the same pass.
TEST_F(Probe, AnyStatusBelow500CountsAndTheSecondAddressMayAnswer) {
  test::HttpServer not_found([](const test::Request&) { return status(404); });
  test::HttpServer closing({}, test::HttpServer::Mode::close);
  EXPECT_TRUE(probe(0ms, {not_found.url("/generate_204")}).has_value());
  EXPECT_TRUE(
      probe(0ms, {closing.url("/generate_204"), not_found.url("/generate_204")}).has_value());
}

// Both addresses are asked once and the later error is reported, so the 500 from the first never
// shows. 599 has no standard reason phrase, and a fixed text takes its place.
TEST_F(Probe, OnePassWithoutBudgetNamesTheSecondFailure) {
  const struct {
    int status;
    const char* error;
  } cases[] = {{502, "server_unreachable: http 502 Bad Gateway"},
               {503, "server_unreachable: http 503 Service Unavailable"},
               {599, "server_unreachable: http 599 <unknown status code>"}};
  for (const auto& c : cases) {
    test::HttpServer first([](const test::Request&) { return status(500); });
    test::HttpServer second([&](const test::Request&) { return status(c.status); });
    const auto result = probe(0ms, {first.url("/generate_204"), second.url("/generate_204")});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(first.request_count(), 1);
    EXPECT_EQ(second.request_count(), 1);
    EXPECT_LT(took_, 700ms);  // no pause after the only pass
  }
}

// With this switch the core does not pass requests on, so the check server sees none and each pass
// fails. 1.4 s is still inside the 1.5 s budget, so one more pause follows and the probe ends at
// about 2.1 s.
TEST_F(Probe, BudgetKeepsMakingPassesUntilItRunsOut) {
  tell_core("no-forward");
  test::HttpServer check([](const test::Request&) { return status(204); });
  const auto result = probe(1500ms, {check.url("/generate_204"), check.url("/generate_204")});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("server_unreachable: ")) << result.error();
  // Some reason must follow the prefix; its wording is left open.
  EXPECT_GT(result.error().size(), std::string("server_unreachable: ").size());
  EXPECT_EQ(check.request_count(), 0);
  // Passes at 0, 0.7 and 1.4 s; the one after the deadline ends it.
  EXPECT_GE(took_, 2100ms);
  EXPECT_LT(took_, 3500ms);
}

// The first body arrives 1.5 s late and the second announces 1000 bytes but sends one. A probe
// that read the body would be held up by the first and could not complete the second, so success
// within 1.5 s shows that the response head is enough.
TEST_F(Probe, AnswersAtTheHeadWithoutReadingTheBody) {
  struct Case {
    const char* name;
    test::Reply reply;
  };
  const Case cases[] = {
      {"a body 1.5 s late", test::Reply{.body = "0123456789", .body_delay = 1500ms}},
      {"a body shorter than announced",
       test::Reply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx"}},
  };
  for (const auto& [name, reply] : cases) {
    test::HttpServer check([&](const test::Request&) { return reply; });
    const auto ms = probe(0ms, {check.url("/generate_204")});
    ASSERT_TRUE(ms.has_value()) << name << ": " << ms.error();
    EXPECT_LT(*ms, 1500u) << name;  // not held up by the body
  }
}

// Being an awaitable, it can be joined with a probe by ||, and its timer is cancelled if the other
// side finishes first.
asio::awaitable<void> pause(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// || cancels the side that loses and waits until it has ended. Returning early therefore shows
// that the probe reacts to cancellation while a silent server keeps it waiting.
TEST_F(Probe, ACallerThatStopsWaitingIsReleasedAtOnce) {
  test::HttpServer silent({}, test::HttpServer::Mode::silent);
  // Needed here because core_->http_port is read below without going through probe().
  start_once();
  const auto began = Clock::now();
  const auto winner = test::run_on(
      pool_,
      pause(500ms) || probe_connectivity(0ms, core_->http_port, {silent.url("/generate_204")}));
  // Index 0 is the left operand, the 500 ms pause.
  EXPECT_EQ(winner.index(), 0u);
  EXPECT_LT(Clock::now() - began, 5s);  // the probe's own request would have taken 10 s
}

}  // namespace
}  // namespace korvenal
