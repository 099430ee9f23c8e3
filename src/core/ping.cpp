/*
 * Measures how long a TCP connection to a server takes to open, for one server or a whole list at
 * once, and supplies orderings and a JSON form for the results. tcp_ping puts each test on its own
 * strand, where resolve turns the host into endpoints and ping_on_strand tries them in turn under
 * one deadline. ping_servers runs gather on another strand, which spawns the tests on the caller's
 * executor and collects their reports in a shared Gathering, whose results and counter are touched
 * only on that strand.
 */
#include "core/ping.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <limits>
#include <memory>
#include <utility>

#include "core/blocking_pool.h"
#include "os/socket.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kPingDeadline = 2s;
// Completions hand over their error code as a value instead of throwing, so a refused connection
// or a cancelled timer is an ordinary outcome.
constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// Blocks its thread, which is why resolve hands it to the blocking pool. A failed lookup gives an
// empty list, and the ping then ends without a time.
std::vector<tcp::endpoint> resolve_blocking(const std::string& host, std::uint16_t port) {
  asio::io_context context;
  tcp::resolver resolver(context);
  asio::error_code error;
  const auto found =
      resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, error);
  std::vector<tcp::endpoint> endpoints;
  if (!error) {
    for (const auto& entry : found) endpoints.push_back(entry.endpoint());
  }
  return endpoints;
}

asio::awaitable<std::vector<tcp::endpoint>> resolve(std::string host, std::uint16_t port,
                                                    Clock::time_point deadline) {
  asio::error_code error;
  // A numeric address needs no lookup and skips the blocking pool.
  const auto literal = asio::ip::make_address(host, error);
  if (!error) co_return std::vector{tcp::endpoint(literal, port)};
  // Owned by the lookup, which may finish long after this test has given up on it.
  auto found = std::make_shared<std::vector<tcp::endpoint>>();
  auto lookup = [found, host = std::move(host), port] { *found = resolve_blocking(host, port); };
  // When this gives false, `found` is not read, since the lookup may still be writing to it.
  if (!co_await run_blocking(BlockingPool::shared(), std::move(lookup), deadline)) {
    co_return std::vector<tcp::endpoint>{};
  }
  co_return std::move(*found);
}

// Whole milliseconds, the remainder dropped.
std::uint64_t millis_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

asio::awaitable<std::optional<std::uint64_t>> ping_on_strand(std::string host, std::uint16_t port) {
  // The clock starts before resolution, so the result includes the lookup and any endpoint that
  // failed first: 30 ms of lookup, 20 ms until a refusal and 40 ms to connect give 90.
  const auto start = Clock::now();
  const auto deadline = start + kPingDeadline;
  const auto endpoints = co_await resolve(std::move(host), port, deadline);
  const auto executor = co_await asio::this_coro::executor;
  for (const auto& endpoint : endpoints) {
    tcp::socket socket(executor);
    asio::error_code opened;
    socket.open(endpoint.protocol(), opened);
    if (opened || !os::keep_from_children(socket.native_handle())) continue;
    // Set to the shared absolute deadline, not to a fresh 2 s, so later endpoints get only the
    // time that is left.
    asio::steady_timer timer(executor, deadline);
    // Whichever operation finishes first cancels the other. The strand keeps their completions
    // from running at the same time on a multi-threaded executor.
    const auto outcome =
        co_await (socket.async_connect(endpoint, kAwait) || timer.async_wait(kAwait));
    if (outcome.index() == 1) co_return std::nullopt;  // the deadline came first
    // A connection error falls through to the next endpoint.
    if (!std::get<0>(std::get<0>(outcome))) co_return millis_since(start);
  }
  co_return std::nullopt;
}

asio::awaitable<PingResult> test_server(std::string id, std::string host, std::uint16_t port) {
  const auto ms = co_await tcp_ping(std::move(host), port);
  co_return PingResult{std::move(id), ms};
}

// `wake` does not expire in practice; cancelling it is the signal that `remaining` has reached
// zero. The completion handlers share ownership, so the state stays alive until the last of them
// has reported.
struct Gathering {
  Gathering(const asio::any_io_executor& executor, std::size_t count)
      : wake(executor, Clock::time_point::max()), results(count), remaining(count) {}
  asio::steady_timer wake;
  std::vector<std::optional<PingResult>> results;
  std::size_t remaining;
};

// Runs on a strand that every finished test reports to.
asio::awaitable<std::vector<PingResult>> gather(asio::any_io_executor pool,
                                                std::vector<Server> servers) {
  const auto executor = co_await asio::this_coro::executor;
  // With no servers `remaining` starts at 0, so the wait is skipped and the answer is empty.
  auto gathering = std::make_shared<Gathering>(executor, servers.size());
  for (std::size_t i = 0; i < servers.size(); ++i) {
    asio::co_spawn(pool, test_server(servers[i].id, servers[i].host, servers[i].port),
                   [gathering, i](std::exception_ptr failure, PingResult result) {
                     // The test completes on the pool's executor, so its report is posted to the
                     // strand, where the slot and the counter can change without a lock.
                     asio::post(gathering->wake.get_executor(),
                                [gathering, i, failure, result = std::move(result)]() mutable {
                                  // A test that threw leaves its slot empty and is dropped from
                                  // the answer, but it still counts down, or gather would wait
                                  // forever. A server that merely did not answer keeps its entry,
                                  // without a time.
                                  if (!failure) gathering->results[i] = std::move(result);
                                  if (--gathering->remaining == 0) gathering->wake.cancel();
                                });
                   });
  }
  while (gathering->remaining > 0) co_await gathering->wake.async_wait(kAwait);
  std::vector<PingResult> results;
  for (auto& result : gathering->results) {
    if (result) results.push_back(std::move(*result));
  }
  co_return results;
}

bool is_ru(const Server& server) {
  return server.country == "RU";
}

}  // namespace

asio::awaitable<std::optional<std::uint64_t>> tcp_ping(std::string host, std::uint16_t port) {
  if (host.empty()) co_return std::nullopt;
  const auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(asio::make_strand(executor),
                                    ping_on_strand(std::move(host), port), asio::use_awaitable);
}

asio::awaitable<std::vector<PingResult>> ping_servers(std::vector<Server> servers) {
  const auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(asio::make_strand(executor),
                                    gather(executor, std::move(servers)), asio::use_awaitable);
}

bool ping_order(const PingResult& a, const PingResult& b) {
  constexpr auto kNone = std::numeric_limits<std::uint64_t>::max();
  // No answer ranks as the largest value, so two unanswered servers compare equal and a stable
  // sort keeps their order.
  return a.ms.value_or(kNone) < b.ms.value_or(kNone);
}

bool candidate_order(const Server& a, const Server& b) {
  // false sorts before true, hence the negated `balanced`. A balanced "RU" server is {false, true}
  // and comes before an unbalanced one from elsewhere, {true, false}.
  return std::pair{!a.balanced, is_ru(a)} < std::pair{!b.balanced, is_ru(b)};
}

nlohmann::ordered_json ping_results_json(const std::vector<PingResult>& results) {
  auto answer = nlohmann::ordered_json::array();
  for (const auto& result : results) {
    answer.push_back({result.id, result.ms ? nlohmann::ordered_json(*result.ms) : nullptr});
  }
  return answer;
}

}  // namespace korvenal
