// Subscription parsing at the sizes real services send: a long share-link list, its base64
// form, and a large JSON array of core configurations.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sub/body.h"
#include "util/base64.h"

namespace {

using namespace korvenal;

// The three link kinds take turns by index, so 10,000 lines hold 3,334 vless, 3,333 trojan and
// 3,333 ss links.
std::string link_lines(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    switch (i % 3) {
      case 0:
        // Adding the index to a twelve-digit base keeps the last UUID group at twelve digits:
        // index 3 gives 100000000003.
        body +=
            "vless://0b6f3c2e-8a41-4f3e-9d1c-" + std::to_string(100000000000 + i) + "@n" +
            std::to_string(i) +
            ".example.net:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni=www."
            "microsoft.com&fp=chrome&pbk=Zc8bR4fC2sQKp5Y0mB7rE1uT9xW3vN6aH2dL8jG4kS0&sid=6ba85179"
            "e30d4fc2&type=tcp&headerType=none#%F0%9F%87%A9%F0%9F%87%AA%20Germany%20" +
            std::to_string(i) + "\n";
        break;
      case 1:
        body += "trojan://p4ssw0rd" + std::to_string(i) + "@t" + std::to_string(i) +
                ".example.net:8443?security=tls&sni=t.example.net&type=ws&path=%2Fws&host=t."
                "example.net&alpn=h2,http/1.1#%F0%9F%87%B3%F0%9F%87%B1%20Amsterdam\n";
        break;
      default:
        // Modulo 250 keeps the last address octet in 0 to 249: index 251 gives 203.0.113.1.
        body += "ss://" + base64_encode("chacha20-ietf-poly1305:secret" + std::to_string(i)) +
                "@203.0.113." + std::to_string(i % 250) + ":8388#Finland%20" + std::to_string(i) +
                "\n";
    }
  }
  return body;
}

// Grows the array until a serialized snapshot reaches the wanted size, so the result is at least
// that long and overshoots by at most 100 entries. A size of 0 gives an empty array.
std::string config_array(std::size_t bytes) {
  nlohmann::json array = nlohmann::json::array();
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    // nlohmann reads a braced list as an object when each element is a pair starting with a
    // string, else as an array. The extra braces around the rule, the server and the user thus
    // make one-element arrays; dropping them would change the shape.
    nlohmann::json entry = {
        {"remarks", "🇫🇮 Helsinki " + std::to_string(i)},
        {"log", {{"loglevel", "warning"}}},
        {"dns", {{"servers", {"1.1.1.1", "8.8.8.8"}}}},
        {"routing",
         {{"domainStrategy", "IPIfNonMatch"},
          {"rules", {{{"type", "field"}, {"outboundTag", "direct"}, {"ip", {"geoip:private"}}}}}}},
        {"outbounds",
         {{{"tag", "proxy"},
           {"protocol", "vless"},
           {"settings",
            {{"vnext",
              {{{"address", "h" + std::to_string(i) + ".example.net"},
                {"port", 443},
                {"users",
                 {{{"id", "0b6f3c2e-8a41-4f3e-9d1c-5e7a2b9c4d10"},
                   {"encryption", "none"},
                   {"flow", "xtls-rprx-vision"}}}}}}}}},
           {"streamSettings",
            {{"network", "tcp"},
             {"security", "reality"},
             {"realitySettings",
              {{"serverName", "www.microsoft.com"}, {"publicKey", "Zc8bR4fC2sQKp5Y0mB7rE1uT"}}}}}},
          {{"tag", "direct"}, {"protocol", "freedom"}},
          {{"tag", "block"}, {"protocol", "blackhole"}}}}};
    array.push_back(std::move(entry));
    // Serializing the whole array after each entry would cost quadratic time, so the size is
    // checked after entries 1, 101, 201 and so on.
    if (i % 100 == 0) text = array.dump();
  }
  return array.dump();
}

void run(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    auto sub = parse_subscription_body(body);
    benchmark::DoNotOptimize(sub);
    // Freeing the previous result is the caller's cost, not the parser's.
    state.PauseTiming();
    sub = std::unexpected("");
    state.ResumeTiming();
  }
  // The rate counts input bytes. Base64 is about a third longer than the same links in plain text,
  // so the two rates don't compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ShareLinkLines(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count.
  static const std::string body = link_lines(10000);
  run(state, body);
}

void BM_ShareLinkBase64(benchmark::State& state) {
  static const std::string body = base64_encode(link_lines(10000));
  run(state, body);
}

void BM_ConfigArray(benchmark::State& state) {
  static const std::string body = config_array(2 * 1024 * 1024);
  run(state, body);
}

BENCHMARK(BM_ShareLinkLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShareLinkBase64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigArray)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
