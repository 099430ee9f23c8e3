/*
 * Feeds subscription bodies to the parser and checks the servers, notices and skipped counts that
 * come out. A body may be JSON, a list of share links, or base64 of such a list, and the table
 * covers each form. Later tests go down to the helpers beneath: picking the proxy outbound,
 * reading its host and port, deciding whether it is only a notice, and cleaning the notice text.
 * Server ids come from positions in the input, so entries that yield no server leave gaps.
 */
#include "sub/body.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace korvenal {
namespace {

using nlohmann::json;

std::vector<std::string> ids_of(const SubInfo& sub) {
  std::vector<std::string> ids;
  for (const auto& server : sub.servers) ids.push_back(server.id);
  return ids;
}

// A JSON configuration whose proxy outbound points at host:port.
std::string config(std::string_view remarks, std::string_view host, int port) {
  json entry = {{"outbounds",
                 {{{"tag", "proxy"},
                   {"protocol", "vless"},
                   {"settings", {{"vnext", {{{"address", host}, {"port", port}}}}}},
                   {"streamSettings", {{"security", "reality"}}}}}}};
  // An empty argument leaves the key out instead of storing "", because a missing name and an
  // empty one give different server names.
  if (!remarks.empty()) entry["remarks"] = remarks;
  return entry.dump();
}

// One body and all that parsing must yield. Entries that are neither server nor notice add to
// skipped; notices do not.
struct BodyCase {
  const char* label;
  std::string body;
  std::vector<std::string> ids;
  std::uint64_t skipped;
  std::optional<std::string> notice;
};

class BodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(BodyTest, Parses) {
  const auto& c = GetParam();
  auto sub = parse_subscription_body(c.body);
  ASSERT_TRUE(sub.has_value()) << sub.error();
  EXPECT_EQ(ids_of(*sub), c.ids);
  EXPECT_EQ(sub->skipped, c.skipped);
  EXPECT_EQ(sub->notice, c.notice);
  // A body alone gives no address, title or usage, and no time stamp; these stay unset until a
  // download fills them in.
  EXPECT_FALSE(sub->url || sub->title || sub->used || sub->total || sub->expire);
  EXPECT_EQ(sub->updated_at, 0);
}

// Both links end in "#", so a case appends the name directly. TLS keeps this one from counting as
// a notice.
const std::string kVless = "vless://u@h.test:443?security=tls#";
const std::string kNoticeLink = "vless://u@0.0.0.0:1#";

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTest,
    testing::Values(
        BodyCase{"empty", " \n\t ", {}, 0, std::nullopt},
        BodyCase{"one object", config("A", "a.test", 443), {"s0"}, 0, std::nullopt},
        BodyCase{"array of non-configurations", "[1, \"x\"]", {}, 2, std::nullopt},
        BodyCase{"JSON positions with gaps",
                 "[{\"outbounds\":[{\"protocol\":\"freedom\"}]}," + config("A", "a.test", 443) +
                     "," + config("Left: 5 GB", "127.0.0.1", 443) + "," +
                     config("B", "b.test", 443) + "]",
                 {"s1", "s3"},
                 1,
                 "Left: 5 GB"},
        BodyCase{
            "line positions with gaps", "not a link\n\n" + kVless + "A", {"s1"}, 1, std::nullopt},
        BodyCase{"notices joined",
                 kNoticeLink + "A:\r\n" + kNoticeLink + "B%20:\n" + kNoticeLink + "C:\n" + kVless,
                 {"s3"},
                 0,
                 "A: B C"},
        BodyCase{"single notice keeps no colon", kNoticeLink + "A:", {}, 0, "A"},
        BodyCase{"flag-only notice",
                 kNoticeLink + "%F0%9F%87%A9%F0%9F%87%AA",
                 {},
                 0,
                 "\U0001F1E9\U0001F1EA"},
        BodyCase{"unnamed notice link", "vless://u@example.com:443", {}, 0, "example.com:443"},
        BodyCase{"base64 with line breaks",
                 base64_encode(kVless + "A\n" + kVless + "B").insert(8, "\r\n"),
                 {"s0", "s1"},
                 0,
                 std::nullopt},
        BodyCase{"unpadded standard base64",
                 base64_encode("ss://bTpw@h.test:8388#?\?>>", Base64Alphabet::standard, false),
                 {"s0"},
                 0,
                 std::nullopt},
        BodyCase{"URL-safe base64",
                 base64_encode("ss://bTpw@h.test:8388#?\?>>", Base64Alphabet::url_safe, false),
                 {"s0"},
                 0,
                 std::nullopt},
        BodyCase{"base64 of a JSON configuration",
                 base64_encode("{\n\"outbounds\": []\n}"),
                 {},
                 3,
                 std::nullopt}),
    [](const auto& info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in parameter names, so "one
      // object" becomes "one_object". Labels must stay distinct after this replacement.
      for (char c : std::string_view(info.param.label)) name += std::isalnum(c) ? c : '_';
      return name;
    });

// A leading bracket or brace commits the body to JSON, with no fallback to links or base64. The
// last body is valid base64, but its bytes FF FE are not UTF-8.
TEST(Body, FormErrors) {
  EXPECT_EQ(parse_subscription_body("[vless://u@h.test:443]").error(), "bad_sub_json");
  EXPECT_EQ(parse_subscription_body("{} trailing").error(), "bad_sub_json");
  EXPECT_EQ(parse_subscription_body("not base64!").error(), "bad_sub_format");
  EXPECT_EQ(parse_subscription_body(base64_encode("\xFF\xFE")).error(), "bad_sub_format");
}

// The result lives on in the profile: its server list holds room for servers, not for lines.
TEST(Body, ServerListIsSizedByServersNotLines) {
  std::string body = kVless + "A\n";
  for (int i = 0; i < 100000; ++i) body += "#\n";
  auto sub = parse_subscription_body(body);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->servers.size(), 1u);
  EXPECT_EQ(sub->skipped, 100000u);
  // Reserving one slot for each of the 100001 lines would fail here, even though the size is 1.
  EXPECT_LT(sub->servers.capacity(), 16u);
}

// The name holds a German flag, "Berlin" and a US flag. The first flag sets the country, and both
// are removed from the name.
TEST(Body, ShareLinkServerRecord) {
  auto sub =
      parse_subscription_body(kVless + "%F0%9F%87%A9%F0%9F%87%AA Berlin %F0%9F%87%BA%F0%9F%87%B8");
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->servers.size(), 1u);
  const Server& server = sub->servers[0];
  EXPECT_EQ(server.name, "Berlin");
  EXPECT_EQ(server.country, "DE");
  EXPECT_EQ(server.host, "h.test");
  EXPECT_EQ(server.port, 443);
  EXPECT_EQ(server.protocol, "vless");
  EXPECT_FALSE(server.balanced);
  // A share link carries only the proxy, so a full configuration is built around it, with the
  // proxy outbound in first place.
  ASSERT_EQ(server.config["outbounds"].size(), 3u);
  EXPECT_EQ(server.config["outbounds"][0]["tag"], "proxy");
  EXPECT_EQ(server.config["outbounds"][1], json::parse(R"({"protocol":"freedom","tag":"direct"})"));
  EXPECT_EQ(server.config["outbounds"][2],
            json::parse(R"({"protocol":"blackhole","tag":"block"})"));
}

// A present but empty name is kept as it is, while a missing one is replaced by a numbered name.
// The number is the position counted from one, so index 1 gives 2.
TEST(Body, JsonServerRecord) {
  auto entry = json::parse(config("", "a.test", 443));
  entry["remarks"] = "";
  entry["routing"] = {{"balancers", {{{"tag", "b"}}}}};
  json unnamed = json::parse(config("", "b.test", 443));
  auto sub = parse_subscription_body(json::array({entry, unnamed}).dump());
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->servers.size(), 2u);
  EXPECT_EQ(sub->servers[0].name, "");
  EXPECT_TRUE(sub->servers[0].balanced);
  // A JSON configuration is stored as received, without the direct and block outbounds added to
  // share links.
  EXPECT_EQ(sub->servers[0].config, entry);
  EXPECT_EQ(sub->servers[1].name, "Сервер 2");
  EXPECT_FALSE(sub->servers[1].balanced);
}

TEST(Body, ProxyOutboundPasses) {
  auto pick = [](const char* text) -> json {
    const json configuration = json::parse(text);
    // The result points into the configuration, so the lambda copies the value out before that
    // object goes away.
    const json* found = proxy_outbound(configuration);
    return found ? *found : json("none");
  };
  // The tag wins over order: the vless outbound comes first, yet the one tagged "proxy" is
  // returned.
  EXPECT_EQ(pick(R"({"outbounds":[{"protocol":"vless"},{"tag":"proxy","protocol":"x"}]})"),
            json::parse(R"({"tag":"proxy","protocol":"x"})"));
  // Without the tag, the first entry whose protocol is not freedom, blackhole, dns or loopback is
  // taken. An entry with no readable protocol passes that test too, so the bare 7 is returned.
  EXPECT_EQ(pick(R"({"outbounds":[{"protocol":"freedom"},{"protocol":"dns"},7]})"), json(7));
  EXPECT_EQ(pick(R"({"outbounds":[{"protocol":"blackhole"},{"protocol":1}]})"),
            json::parse(R"({"protocol":1})"));
  EXPECT_EQ(pick(R"({"outbounds":[{"protocol":"loopback"}]})"), json("none"));
  EXPECT_EQ(pick(R"({"outbounds":{}})"), json("none"));
  EXPECT_EQ(pick(R"([])"), json("none"));
}

TEST(Body, OutboundEndpointPorts) {
  struct Case {
    const char* port;  // JSON text of the "port" value, or nullptr for none
    std::uint16_t expected;
  };
  // Integers keep their low 16 bits: 70000 - 65536 = 4464, and 65536 becomes 0. Digit strings
  // follow the same rule up to 18446744073709551615, whose low bits give 65535; one more overflows
  // 64 bits and falls back to 443. Negative numbers, fractions such as 8443.0, blanks and other
  // types fall back as well.
  for (const Case& c : std::initializer_list<Case>{{"8443", 8443},
                                                   {"8443.0", 443},
                                                   {"70000", 4464},
                                                   {"65536", 0},
                                                   {"-1", 443},
                                                   {"\"70000\"", 4464},
                                                   {"\"+443\"", 443},
                                                   {"\"-443\"", 443},
                                                   {"\"+\"", 443},
                                                   {"\"\"", 443},
                                                   {"\" 80\"", 443},
                                                   {"\"18446744073709551616\"", 443},
                                                   {"\"18446744073709551615\"", 65535},
                                                   {"true", 443},
                                                   {"null", 443},
                                                   {nullptr, 443}}) {
    json server = {{"address", "h"}};
    if (c.port) server["port"] = json::parse(c.port);
    auto endpoint = outbound_endpoint({{"settings", {{"servers", {server}}}}});
    ASSERT_TRUE(endpoint) << c.port;
    EXPECT_EQ(endpoint->port, c.expected) << (c.port ? c.port : "missing");
  }
}

TEST(Body, OutboundEndpointCandidates) {
  auto endpoint = [](const char* text) {
    auto found = outbound_endpoint(json::parse(text));
    return found ? found->host + ":" + std::to_string(found->port) : std::string("none");
  };
  // The order is vnext, then servers, then the settings object itself. A candidate whose address
  // is missing or not a string is passed over, so the numeric address leads to "t". The host keeps
  // its spaces here; the notice check copes with them.
  EXPECT_EQ(
      endpoint(
          R"({"settings":{"vnext":[{"address":" v ","port":1}],"servers":[{"address":"s"}]}})"),
      " v :1");
  EXPECT_EQ(endpoint(R"({"settings":{"vnext":[],"servers":[{"address":"s","port":2}]}})"), "s:2");
  EXPECT_EQ(endpoint(R"({"settings":{"vnext":[{"address":1}],"address":"t","port":3}})"), "t:3");
  EXPECT_EQ(endpoint(R"({"settings":{"servers":[{"port":3}]}})"), "none");
  EXPECT_EQ(endpoint(R"({"protocol":"vless"})"), "none");
}

TEST(Body, NoticeOutbounds) {
  const json tls_vless = json::parse(R"({"protocol":"vless","streamSettings":{"security":"tls"}})");
  // A user without an encryption setting and no stream security make this plain VLESS, which is
  // judged more strictly than the others.
  const json plain_vless =
      json::parse(R"({"protocol":"vless","settings":{"vnext":[{"users":[{}]}]}})");
  const json encrypted_vless =
      json::parse(R"({"protocol":"vless","settings":{"encryption":"mlkem768x25519plus"}})");
  const json trojan = json::parse(R"({"protocol":"trojan"})");
  struct Case {
    // A reference, so the outbounds above must outlive the table.
    const json& outbound;
    const char* host;
    std::uint16_t port;
    bool notice;
  };
  for (const Case& c : std::initializer_list<Case>{{trojan, "h.test", 0, true},
                                                   {trojan, "h.test", 1, true},
                                                   {trojan, "h.test", 2, false},
                                                   {trojan, " [::1] ", 443, true},
                                                   {trojan, "\t0.0.0.0 ", 443, true},
                                                   {trojan, "", 443, true},
                                                   {trojan, "[]", 443, true},
                                                   {trojan, "EXAMPLE.COM", 443, false},
                                                   {trojan, "127.0.0.2", 443, false},
                                                   {trojan, "localhost", 443, true},
                                                   {plain_vless, "203.0.113.5", 443, true},
                                                   {plain_vless, "any.domain", 443, true},
                                                   {plain_vless, "10.1.2.3", 443, false},
                                                   {plain_vless, "172.20.0.1", 443, false},
                                                   {plain_vless, "172.32.0.1", 443, true},
                                                   {plain_vless, "192.168.1.1", 443, false},
                                                   {plain_vless, "169.254.0.9", 443, false},
                                                   {plain_vless, "127.9.9.9", 443, false},
                                                   {plain_vless, "0:0:0:0:0:0:0:1", 443, false},
                                                   {plain_vless, "fe80::1", 443, true},
                                                   {plain_vless, "010.1.2.3", 443, true},
                                                   {tls_vless, "203.0.113.5", 443, false},
                                                   {encrypted_vless, "203.0.113.5", 443, false}}) {
    EXPECT_EQ(is_notice_outbound(c.outbound, c.host, c.port), c.notice)
        << c.outbound.dump() << " " << c.host << ":" << c.port;
  }
}

TEST(Body, JoinNotices) {
  using Texts = std::vector<std::string>;
  // Each part loses its flags, outer spaces and trailing colons before joining, and the colon
  // after the first part is there as a separator. With a single part there is nothing to separate,
  // so "A:" becomes "A".
  EXPECT_EQ(join_notices(Texts{"A:", "B :", "C:"}), "A: B C");
  EXPECT_EQ(join_notices(Texts{"A:"}), "A");
  EXPECT_EQ(join_notices(Texts{}), std::nullopt);
  // Parts that are empty after cleaning are dropped, and when none remain the result is no notice,
  // not an empty string.
  EXPECT_EQ(join_notices(Texts{" ", ":::"}), std::nullopt);
  EXPECT_EQ(join_notices(Texts{"\U0001F1F7\U0001F1FA Left: ", " 5 GB "}), "Left: 5 GB");
  EXPECT_EQ(notice_parts(Texts{"", "x::", " y "}), (Texts{"x", "y"}));
}

TEST(Body, Flags) {
  // Regional indicators start at U+1F1E6 for A, so U+1F1E9 is D and U+1F1EA is E.
  EXPECT_EQ(flag_country("\U0001F1E9\U0001F1EA Berlin \U0001F1FA\U0001F1F8"), "DE");
  // The two letters need not be adjacent: the first two indicators in the text form the code.
  EXPECT_EQ(flag_country("\U0001F1E9 and \U0001F1EA"), "DE");
  EXPECT_EQ(flag_country("\U0001F1FF\U0001F1E6"), "ZA");
  EXPECT_EQ(flag_country("\U0001F1E9 only"), std::nullopt);
  EXPECT_EQ(flag_country("no flag"), std::nullopt);
  EXPECT_EQ(strip_flags("\U0001F1E9\U0001F1EA Berlin \U0001F1FA\U0001F1F8"), "Berlin");
  // Stripping would leave nothing, so a text made of a flag alone keeps it and is only trimmed.
  EXPECT_EQ(strip_flags(" \U0001F1E9\U0001F1EA "), "\U0001F1E9\U0001F1EA");
  // Trimming covers Unicode spaces, here the no-break and the ideographic one.
  EXPECT_EQ(strip_flags("\u00A0Riga\u3000"), "Riga");
}

}  // namespace
}  // namespace korvenal
