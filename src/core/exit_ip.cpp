/*
 * Asks a list of web services which address and country outgoing traffic appears under, and turns
 * the answer into a log line and an event payload. exit_ip_lookup drives the retries: each round
 * goes through ask_services, which takes the first usable reply from ask. A generation counter
 * owned by the caller tells a lookup that it has become stale; that changes what is returned, but
 * not whether the result is logged.
 */
#include "core/exit_ip.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <iterator>
#include <optional>
#include <string_view>

#include "build_config.h"
#include "net/http.h"
#include "util/app_log.h"
#include "util/json.h"
#include "util/text.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;

constexpr int kAttempts = 4;
constexpr auto kRequestTimeout = 6s;
constexpr auto kRetryPause = 1500ms;

std::string text_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A failed request, a body that is not a JSON object and a missing or empty "ip" all give none,
// which sends ask_services on to the next address.
asio::awaitable<std::optional<ExitAddress>> ask(const std::string& url, const HttpProxy& proxy) {
  HttpRequest request{
      .url = url, .user_agent = "curl/8", .timeout = kRequestTimeout, .proxy = proxy};
  const auto answer = co_await http_fetch(std::move(request));
  if (!answer) co_return std::nullopt;
  const auto body = parse_json_value(answer->body);
  if (!body || !body->is_object()) co_return std::nullopt;
  ExitAddress address{text_member(*body, "ip"), text_member(*body, "country")};
  // The second key is read only when "country" is absent or not a string; an empty string there is
  // kept.
  if (!body->contains("country") || !(*body)["country"].is_string()) {
    address.country = text_member(*body, "country_code");
  }
  if (address.ip.empty()) co_return std::nullopt;
  co_return address;
}

asio::awaitable<std::optional<ExitAddress>> ask_services(const std::vector<std::string>& services,
                                                         const HttpProxy& proxy) {
  for (const auto& url : services) {
    if (auto address = co_await ask(url, proxy)) co_return address;
  }
  co_return std::nullopt;
}

}  // namespace

std::vector<std::string> default_ip_services() {
  return {std::begin(build::kIpInfoUrls), std::end(build::kIpInfoUrls)};
}

std::string exit_ip_log_line(const std::optional<ExitAddress>& result) {
  if (!result) return "exit ip: None";
  return "exit ip: Some((" + debug_quoted(result->ip) + ", " + debug_quoted(result->country) + "))";
}

nlohmann::json exit_ip_payload(const ExitAddress& address) {
  return {{"country", address.country}, {"ip", address.ip}};
}

// The counter is held by reference across suspensions, so it must outlive the coroutine.
asio::awaitable<std::optional<ExitAddress>> exit_ip_lookup(
    std::filesystem::path data_dir, bool tun, std::uint16_t http_port, std::uint64_t generation,
    const std::atomic<std::uint64_t>& current_generation, std::vector<std::string> services) {
  const auto proxy =
      tun ? HttpProxy::none() : HttpProxy::via("http://127.0.0.1:" + std::to_string(http_port));
  std::optional<ExitAddress> result;
  for (int attempt = 0; attempt < kAttempts && !result; ++attempt) {
    result = co_await ask_services(services, proxy);
    // Checked before the pause, so a stale lookup neither sleeps nor asks again.
    if (result || current_generation.load() != generation) break;
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause(executor, kRetryPause);
    co_await pause.async_wait(asio::use_awaitable);
  }
  append_app_log(data_dir, exit_ip_log_line(result));
  // The counter may have moved during the last request: a lookup started at generation 3 that
  // finds an address when the counter is at 4 has logged it, but returns none.
  if (!result || current_generation.load() != generation) co_return std::nullopt;
  co_return result;
}

}  // namespace korvenal
