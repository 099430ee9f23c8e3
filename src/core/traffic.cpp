/*
 * Reads how many bytes have gone through the running core, by fetching its metrics page over
 * loopback and adding up the per-outbound counters. Anything missing or malformed counts as zero,
 * so callers get a plain figure and never an error.
 */
#include "core/traffic.h"

#include <chrono>

#include "net/http.h"
#include "util/json.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kRequestTimeout = 2s;

// Gives null for a missing key or a value that is not an object. The pointer leads into the given
// document, which must outlive it.
const json* object_member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found != value.end() && found->is_object() ? &*found : nullptr;
}

// A count that is not a non-negative integer adds nothing.
std::uint64_t count(const json& counters, const char* key) {
  const auto found = counters.find(key);
  if (found == counters.end() || !found->is_number_unsigned()) return 0;
  return found->get<std::uint64_t>();
}

}  // namespace

Traffic traffic_from_stats(std::string_view body) {
  const auto document = parse_json_value(body);
  if (!document) return {};
  const json* stats = object_member(*document, "stats");
  const json* outbound = stats ? object_member(*stats, "outbound") : nullptr;
  if (outbound == nullptr) return {};
  Traffic sums;
  for (const auto& [tag, counters] : outbound->items()) {
    // Traffic that bypassed the server or was blocked is left out. With "proxy" at 100 up and 900
    // down and "direct" at 50 up, the sums are 100 and 900.
    if (tag == "direct" || tag == "block" || tag == "metrics" || !counters.is_object()) continue;
    sums.up += count(counters, "uplink");
    sums.down += count(counters, "downlink");
  }
  return sums;
}

asio::awaitable<Traffic> read_core_traffic(std::optional<std::uint16_t> metrics_port) {
  if (!metrics_port) co_return Traffic{};
  // Our own loopback listener: a proxy that the environment names would only stand between.
  HttpRequest request{.url = "http://127.0.0.1:" + std::to_string(*metrics_port) + "/debug/vars",
                      .timeout = kRequestTimeout,
                      .proxy = HttpProxy::none()};
  const auto answer = co_await http_fetch(std::move(request));
  // A failed request gives zeros, which a caller cannot tell from a core that has carried nothing.
  co_return answer ? traffic_from_stats(answer->body) : Traffic{};
}

nlohmann::ordered_json traffic_json(const Traffic& traffic) {
  return {{"up", traffic.up}, {"down", traffic.down}};
}

}  // namespace korvenal
