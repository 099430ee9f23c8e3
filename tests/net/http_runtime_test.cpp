// The client on the runtime: callers that stop waiting, and many requests on few threads.
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http_server/http_server.h"
#include "http_test_kit.h"
#include "net/http.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::HttpServer;
using test::Reply;
using Clock = std::chrono::steady_clock;

// Waits on the executor of the coroutine that awaits it, so the thread stays free for other work
// meanwhile.
asio::awaitable<void> pause(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// Each way of no longer waiting, against a server that never answers.
struct StopCase {
  const char* name;
  std::function<void(HttpServer&)> stop_waiting;
};

void race_against_a_timer(HttpServer& server) {
  asio::thread_pool pool(2);
  const auto started = Clock::now();
  // The || operator cancels the loser and waits until it has ended. Index 0 is the pause, and
  // get() can return early only if the fetch reacts to the cancellation instead of running into
  // its own time-out.
  auto winner =
      asio::co_spawn(pool, pause(500ms) || http_fetch(slow_get(server)), asio::use_future).get();
  EXPECT_EQ(winner.index(), 0u);
  EXPECT_LT(Clock::now() - started, 30s);  // not the request's 60 s time-out
}

void emit_a_cancellation(HttpServer& server) {
  asio::thread_pool pool(2);
  asio::cancellation_signal signal;
  auto answer = asio::co_spawn(pool, http_fetch(slow_get(server)),
                               asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  // Waits for the connection, so that the cancellation meets a request under way and not one that
  // hasn't started.
  ASSERT_TRUE(eventually([&] { return server.connection_count() == 1; }));
  asio::post(pool, [&] { signal.emit(asio::cancellation_type::terminal); });
  // The fetch reports the cancellation as an error value; had it thrown, get() would rethrow here.
  const auto result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "request cancelled");
}

void end_the_context(HttpServer& server) {
  // Held by pointer so that the context can be destroyed inside this function, while the server is
  // still there to see the connection close.
  auto context = std::make_unique<asio::io_context>();
  asio::co_spawn(*context, http_fetch(slow_get(server)), asio::detached);
  std::thread runner([&] { context->run(); });
  EXPECT_TRUE(eventually([&] { return server.connection_count() == 1; }));
  // stop() makes run() return with the request unfinished. The thread has to be joined before the
  // context is destroyed, since run() must not be using it then.
  context->stop();
  runner.join();
  context.reset();  // the waiting coroutine goes with it, and its transfer must too
}

TEST(HttpRuntime, ACallerThatStopsWaitingEndsTheTransferAndItsConnection) {
  const StopCase cases[] = {
      {"a lost race", race_against_a_timer},
      {"a cancellation", emit_a_cancellation},
      {"the end of the context", end_the_context},
  };
  for (const auto& [name, stop_waiting] : cases) {
    // A new server for each case, so its counts start at zero.
    HttpServer server({}, HttpServer::Mode::silent);
    stop_waiting(server);
    EXPECT_TRUE(eventually([&] { return server.peer_closed_count() == 1; })) << name;
    // Still one connection: the abandoned request was not tried again.
    EXPECT_EQ(server.connection_count(), 1) << name;
  }
}

// Requests that wait on a silent server hold no thread: the others on the same two threads
// answer meanwhile.
TEST(HttpRuntime, ManyRequestsShareAFewThreads) {
  // Echoes the target, so each answer can be matched to its own request: number 7 must get "/7"
  // back.
  HttpServer server([](const test::Request& request) { return Reply{.body = request.target}; });
  HttpServer silent({}, HttpServer::Mode::silent);
  constexpr int kRequests = 60;
  asio::thread_pool pool(2);
  std::vector<std::future<std::expected<HttpResponse, HttpError>>> answers;
  for (int i = 0; i < kRequests; ++i) {
    HttpRequest request = slow_get(i % 4 == 0 ? silent : server);
    request.url += std::to_string(i);
    // Every fourth request, 15 of the 60, goes to the silent server and can end only by its
    // time-out, which is kept short for that reason.
    if (i % 4 == 0) request.timeout = 3s;
    answers.push_back(asio::co_spawn(pool, http_fetch(std::move(request)), asio::use_future));
  }
  for (int i = 0; i < kRequests; ++i) {
    const auto answer = answers[i].get();
    if (i % 4 == 0) {
      ASSERT_FALSE(answer) << i;
      EXPECT_EQ(answer.error().kind, HttpErrorKind::timeout) << i;
    } else {
      ASSERT_TRUE(answer) << i << ": " << answer.error().text;
      EXPECT_EQ(answer->body, "/" + std::to_string(i));
    }
  }
  // 60 - 60 / 4 = 45 requests reached the answering server.
  EXPECT_EQ(server.request_count(), kRequests - kRequests / 4);
}

TEST(HttpRuntime, RequestsOnSeveralContextsAtOnce) {
  HttpServer server([](const test::Request&) { return Reply{.body = "ok"}; });
  asio::io_context single;
  asio::thread_pool pool(3);
  auto on_single = asio::co_spawn(single, http_fetch(slow_get(server)), asio::use_future);
  auto on_pool = asio::co_spawn(pool, http_fetch(slow_get(server)), asio::use_future);
  // The first request starts only now, on this thread, while the pool may already be working on
  // the second. run() returns once the first is done, so the get() below can't block.
  single.run();
  EXPECT_EQ(on_single.get().value().body, "ok");
  EXPECT_EQ(on_pool.get().value().body, "ok");
}

// The client keeps a context running only while it has requests: run() still returns when the
// first request came from an executor that counts work of its own.
TEST(HttpRuntime, AContextRunsOutOfWorkOnceItsRequestsAreDone) {
  HttpServer server([](const test::Request&) { return Reply{.body = "ok"}; });
  asio::io_context context;
  // The tracked executor counts as work for as long as a copy of it exists. If the client kept one
  // after the request, run() would never return.
  auto first = asio::co_spawn(
      asio::prefer(context.get_executor(), asio::execution::outstanding_work.tracked),
      http_fetch(slow_get(server)), asio::use_future);
  context.run();
  EXPECT_EQ(first.get().value().body, "ok");
  // A context that ran out of work is stopped. Without restart() the next run() would return at
  // once and second.get() would wait forever.
  context.restart();
  auto second = asio::co_spawn(context, http_fetch(slow_get(server)), asio::use_future);
  context.run();
  EXPECT_EQ(second.get().value().body, "ok");
}

}  // namespace
}  // namespace korvenal
