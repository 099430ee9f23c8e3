/*
 * Sends requests through the local proxy port until one gets an answer showing that traffic
 * passes, and reports how long that request took. The addresses are tried one at a time, in order,
 * and the list is repeated until the budget is spent.
 */
#include "core/probe.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <iterator>

#include "build_config.h"
#include "net/http.h"
#include "util/http_status.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRequestTimeout = 10s;
constexpr auto kPassPause = 700ms;

}  // namespace

std::vector<std::string> default_connectivity_checks() {
  return {std::begin(build::kConnectivityCheckUrls), std::end(build::kConnectivityCheckUrls)};
}

asio::awaitable<std::expected<std::uint64_t, std::string>> probe_connectivity(
    std::chrono::milliseconds budget, std::uint16_t http_port,
    std::vector<std::string> check_urls) {
  const auto deadline = Clock::now() + budget;
  const auto proxy = HttpProxy::via("http://127.0.0.1:" + std::to_string(http_port));
  std::string last_error;
  for (;;) {
    for (const auto& url : check_urls) {
      const auto noted = Clock::now();
      HttpRequest request{
          .url = url, .timeout = kRequestTimeout, .proxy = proxy, .headers_only = true};
      const auto answer = co_await http_fetch(std::move(request));
      // A 404 is enough, since the aim is a reply and not a particular page. The time counts from
      // this request alone, without earlier failures.
      if (answer && answer->status < 500) {
        co_return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - noted).count());
      }
      last_error = answer ? "http " + http_status_text(answer->status) : answer.error().text;
    }
    // Tested only after a full pass, so even a zero budget gets one, and a pass may start late:
    // with a budget of 1 s, a pass that fails at 0.6 s is followed by another at 1.3 s.
    if (Clock::now() >= deadline) co_return std::unexpected("server_unreachable: " + last_error);
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause(executor, kPassPause);
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace korvenal
