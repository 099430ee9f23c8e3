// URL parsing speed over a mix of 10,000 URLs of the kinds the program meets: share links
// with long queries and emoji names, subscription URLs, IPv6 and Cyrillic hosts.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "util/url.h"

namespace korvenal {
namespace {

// The query holds eight pairs. In path, %3F and %3D stand for ? and =, so /ws?ed=2048 stays one
// value.
constexpr const char* kTypicalShareLink =
    "vless://3f8a2c1e-9b7d-4e6f-a1c2-5d4e3f2a1b0c@nl-ams-07.example.net:443"
    "?type=ws&security=tls&sni=cdn.example.net&fp=chrome&alpn=h2%2Chttp%2F1.1"
    "&host=cdn.example.net&path=%2Fws%3Fed%3D2048&encryption=none"
    "#Netherlands%20%F0%9F%87%B3%F0%9F%87%B1";

// Dashes at indexes 8, 13, 18 and 23 give groups of 8, 4, 4, 4 and 12 hex digits. No version or
// variant bits are set, so the text just has a UUID's shape.
std::string random_uuid(std::mt19937& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string uuid;
  for (int i = 0; i < 36; ++i) {
    uuid += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : kHex[random() % 16];
  }
  return uuid;
}

// The index picks the form: of 10,000 URLs, 3,000 take the first, 2,000 the second and 1,000 each
// of the other five. The modulus 97 keeps n valid as an address octet and, sharing no factor with
// 10, gives each form that uses n the whole range 0 to 96.
std::string one_url(std::mt19937& random, int index) {
  const std::string id = random_uuid(random);
  const std::string n = std::to_string(index % 97);
  switch (index % 10) {
    case 0:
    case 1:
    case 2:
      return "vless://" + id + "@de-fra-" + n + ".example.net:443?type=ws&security=tls&sni=cdn" +
             n + ".example.net&fp=chrome&path=%2Fws&host=cdn.example.net#Germany%20" + n +
             "%20%F0%9F%87%A9%F0%9F%87%AA";
    case 3:
    case 4:
      return "vless://" + id + "@203.0.113." + n +
             ":8443?type=tcp&security=reality&pbk=Zq3xT0kLw9nV2bY7uR4eC1aS6dF8gH5jK0mP2oI3lE&sid=" +
             id.substr(0, 8) + "&sni=www.example.com&fp=firefox&flow=xtls-rprx-vision#Finland";
    case 5:
      return "trojan://" + id + "@[2a01:4f8:c17:" + n + "::1]:443?security=tls&type=grpc" +
             "&serviceName=grpc&mode=multi#IPv6%20" + n;
    case 6:
      return "https://sub.example.com/api/v1/client/subscribe?token=" + id + "&flag=xray";
    case 7:
      return "https://подписка.пример.рф/sub/" + id + "?format=raw";
    case 8:
      return "ss://" + id.substr(0, 24) + "@198.51.100." + n + ":8388#Shadowsocks%20" + n;
    default:
      return "korvenal://add?url=https%3A%2F%2Fsub.example.com%2Fs%2F" + id;
  }
}

std::vector<std::string> url_mix() {
  // The C++ standard fixes this generator's output for a given seed, so each run parses the same
  // URLs.
  std::mt19937 random(20240601);
  std::vector<std::string> urls;
  for (int i = 0; i < 10000; ++i) urls.push_back(one_url(random, i));
  return urls;
}

void BM_ParseUrlMix(benchmark::State& state) {
  const auto urls = url_mix();
  for (auto _ : state) {
    for (const auto& text : urls) benchmark::DoNotOptimize(parse_url(text));
  }
  // Items are URLs, so one pass over the mix counts as 10,000.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_ParseUrlMix)->Unit(benchmark::kMillisecond);

void BM_ParseTypicalShareLink(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_url(kTypicalShareLink));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTypicalShareLink);

void BM_ParseShareLinkQueryPairs(benchmark::State& state) {
  // Parsed once outside the loop, so just splitting the query into pairs is timed. The query is
  // read unchecked, so the constant must stay a valid URL with a query.
  const auto url = parse_url(kTypicalShareLink);
  for (auto _ : state) benchmark::DoNotOptimize(form_urlencoded_parse(*url->query));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseShareLinkQueryPairs);

}  // namespace
}  // namespace korvenal

BENCHMARK_MAIN();
