// The URL components that share links, subscription keys and deep links read, and the
// query-pair decoding; the standard's corner cases are covered by wpt_test.cpp.
#include "util/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvenal {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Components {
  std::string input;
  std::string scheme;
  std::string username;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

class ParsesInto : public testing::TestWithParam<Components> {};

TEST_P(ParsesInto, TheExpectedComponents) {
  const auto& want = GetParam();
  auto url = parse_url(want.input);
  ASSERT_TRUE(url) << want.input;
  EXPECT_EQ(url->scheme, want.scheme);
  EXPECT_EQ(url->username, want.username);
  EXPECT_EQ(url->host, want.host);
  EXPECT_EQ(url->port, want.port);
  EXPECT_EQ(url->path, want.path);
  EXPECT_EQ(url->query, want.query);
  EXPECT_EQ(url->fragment, want.fragment);
}

INSTANTIATE_TEST_SUITE_P(
    ShareLinksAndKeys, ParsesInto,
    testing::Values(
        // Non-special schemes keep an explicit 443; the fragment stays percent-encoded.
        Components{"vless://4f1c@edge.example.com:443?type=ws&path=%2Fws#Name%20%F0%9F%87%B3",
                   "vless", "4f1c", "edge.example.com", 443, "", "type=ws&path=%2Fws",
                   "Name%20%F0%9F%87%B3"},
        Components{"VLESS://id@[2001:DB8:0:0:0::1]:8443/", "vless", "id", "[2001:db8::1]", 8443,
                   "/", std::nullopt, std::nullopt},
        Components{"trojan://p%40ss@1.2.3.4", "trojan", "p%40ss", "1.2.3.4", std::nullopt, "",
                   std::nullopt, std::nullopt},
        // A non-special host is opaque: no IDNA, no lower-casing, no IPv4 rewriting.
        Components{"vless://u@Сервер.Example:1", "vless", "u",
                   "%D0%A1%D0%B5%D1%80%D0%B2%D0%B5%D1%80.Example", 1, "", std::nullopt,
                   std::nullopt},
        // Special schemes drop their default port and map Unicode domains to punycode.
        Components{"https://Пример.РФ:443/sub/abc", "https", "", "xn--e1afmkfd.xn--p1ai",
                   std::nullopt, "/sub/abc", std::nullopt, std::nullopt},
        Components{"http://0x7f.1:8080", "http", "", "127.0.0.1", 8080, "/", std::nullopt,
                   std::nullopt},
        // A line break inside a key disappears: the two lines become one address.
        Components{" https://sub.example/a\r\nvless://x@y \n", "https", "", "sub.example",
                   std::nullopt, "/avless://x@y", std::nullopt, std::nullopt},
        Components{"korvenal://add?url=https%3A%2F%2Fsub.example%2Fk", "korvenal", "", "add",
                   std::nullopt, "", "url=https%3A%2F%2Fsub.example%2Fk", std::nullopt},
        Components{"korvenal://add/https://sub.example/k", "korvenal", "", "add", std::nullopt,
                   "/https://sub.example/k", std::nullopt, std::nullopt},
        // Invalid UTF-8 counts as U+FFFD.
        Components{"https://x/\xFF?\xC3", "https", "", "x", std::nullopt, "/%EF%BF%BD", "%EF%BF%BD",
                   std::nullopt},
        Components{"mailto:someone@example.com", "mailto", "", std::nullopt, std::nullopt,
                   "someone@example.com", std::nullopt, std::nullopt}));

TEST(ParseUrl, RejectsWhatIsNoUrl) {
  for (const char* input :
       {"", "   ", "no scheme here", "vless://id@host:65536", "vless://id@host:44x", "https://",
        "https://exa mple.com/", "http://[::1", "http://1.2.3.256/",
        "https://xn--ls8h\xEF\xBF\xBD/", "vless://a@b@[c]d"}) {
    EXPECT_FALSE(parse_url(input)) << input;
  }
}

TEST(ParseUrl, HrefWritesTheSerialisedForm) {
  auto url = parse_url("HTTPS://User:Pa ss@EXAMPLE.com:0443/a/./b/../c?q=1 2#f g");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://User:Pa%20ss@example.com/a/c?q=1%202#f%20g");
}

TEST(ParseUrl, ResolvesAgainstABase) {
  auto base = parse_url("https://sub.example/api/v1/keys?x#y");
  ASSERT_TRUE(base);
  auto url = parse_url("../devices?id=7", &*base);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://sub.example/api/devices?id=7");
}

TEST(FormUrlencodedParse, DecodesPairsInOrder) {
  struct Case {
    std::string input;
    Pairs pairs;
  };
  const Case cases[] = {
      {"", {}},
      {"type=ws&security=tls&path=%2Fws", {{"type", "ws"}, {"security", "tls"}, {"path", "/ws"}}},
      {"a+b=c+d%2B", {{"a b", "c d+"}}},
      {"flag&&=v&x=", {{"flag", ""}, {"", "v"}, {"x", ""}}},
      {"extra={\"a\":1}=2", {{"extra", "{\"a\":1}=2"}}},
      {"sni=&sni=b&SNI=c", {{"sni", ""}, {"sni", "b"}, {"SNI", "c"}}},
      {"k=%FF%zz%4", {{"k", "\xEF\xBF\xBD%zz%4"}}},
      {"n=%D0%9F%F0%9F%87", {{"n", "\xD0\x9F\xEF\xBF\xBD"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencoded_parse(c.input), c.pairs) << c.input;
}

}  // namespace
}  // namespace korvenal
