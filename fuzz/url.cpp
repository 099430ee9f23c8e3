// Arbitrary bytes as a URL, alone and against a few bases: the parser must not crash, and
// whatever parses must serialise to text that parses back to the same URL.
#include "util/url.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using korvenal::parse_url;
using korvenal::Url;

void check_round_trip(std::string_view input, const Url* base) {
  auto url = parse_url(input, base);
  if (!url) return;
  auto href = url->href();
  auto again = parse_url(href);
  if (!again || *again != *url) {
    std::fprintf(stderr, "round trip changed the URL: %s -> %s\n", href.c_str(),
                 again ? again->href().c_str() : "(failure)");
    std::abort();
  }
  if (url->query) korvenal::form_urlencoded_parse(*url->query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto bases = [] {
    return std::array{*parse_url("https://user:pw@example.com:8080/a/b/c?q#f"),
                      *parse_url("file:///C:/dir/file"), *parse_url("sc://h/p/q"),
                      *parse_url("sc:opaque")};
  }();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_round_trip(input, nullptr);
  for (const auto& base : bases) check_round_trip(input, &base);
  korvenal::form_urlencoded_parse(input);
  return 0;
}
