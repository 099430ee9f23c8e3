/*
 * Checks the JSON configuration that build_core_config derives from a server's own JSON and a set
 * of local options, together with two helpers that inspect such JSON. Most cases go through
 * built(), which records a test failure on an error and otherwise hands back the finished
 * document, and then compare the whole of it or one section with a literal. ports() supplies the
 * options the cases start from, and a case changes just the fields it is about. Whole-document
 * comparisons use golden(), which puts the unchanging sections in front of the expected rest. The
 * shared server is constant, so the cases do not depend on their order.
 */
#include "core/config.h"

#include <gtest/gtest.h>

#include "build_config.h"

namespace korvenal {
namespace {

using nlohmann::json;

// Already holds a "direct" and a "block" outbound, so the builder has none of these to add.
// "remarks" is no part of a core configuration and has to be gone from the result.
const json kShareLinkServer = json::parse(R"({
  "remarks": "Amsterdam",
  "outbounds": [
    {"tag": "proxy", "protocol": "vless", "settings": {"vnext": []}},
    {"protocol": "freedom", "tag": "direct"},
    {"protocol": "blackhole", "tag": "block"}
  ]
})");

// The metrics port has to match the "listen" value in kFixedParts, or both whole-document
// comparisons fail. Fields not named here keep their defaults, and the expected rules count on
// bypass_ru being on by default.
CoreConfigInput ports(bool geo = true) {
  return {.http_port = 10801, .socks_port = 10802, .metrics_port = 10803, .geo = geo};
}

// A failure is recorded without ending the test, and the caller then goes on with a null document.
// The error text is read only when the expectation fails, which matters because error() may not be
// called on an expected that holds a value.
json built(const json& server, const CoreConfigInput& input) {
  auto config = build_core_config(server, input);
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.value_or(json());
}

// Not valid JSON by itself: it has no braces and ends in a comma, so golden() must always be given
// at least one more member.
const char* kFixedParts = R"(
  "log": {"loglevel": "warning", "access": "none"},
  "stats": {},
  "metrics": {"tag": "metrics", "listen": "127.0.0.1:10803"},
  "policy": {"system": {"statsOutboundUplink": true, "statsOutboundDownlink": true}},
)";

// The caller's text must not end in a comma. A malformed literal makes parse throw, which fails
// the test instead of comparing against something half read.
json golden(const std::string& rest) {
  return json::parse("{" + std::string(kFixedParts) + rest + "}");
}

// Object members compare without regard to their order, but array elements do not, so this also
// fixes the sequence of inbounds, outbounds and rules: socks before http, and private addresses
// before the domain rule.
TEST(BuildCoreConfig, ShareLinkServerInProxyMode) {
  EXPECT_EQ(built(kShareLinkServer, ports()), golden(R"(
    "inbounds": [
      {"tag": "socks", "listen": "127.0.0.1", "port": 10802, "protocol": "socks",
       "settings": {"udp": true},
       "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"], "routeOnly": true}},
      {"tag": "http", "listen": "127.0.0.1", "port": 10801, "protocol": "http",
       "sniffing": {"enabled": true, "destOverride": ["http", "tls"], "routeOnly": true}}
    ],
    "outbounds": [
      {"tag": "proxy", "protocol": "vless", "settings": {"vnext": []}},
      {"protocol": "freedom", "tag": "direct"},
      {"protocol": "blackhole", "tag": "block"}
    ],
    "routing": {"domainStrategy": "IPIfNonMatch", "rules": [
      {"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"},
      {"type": "field", "outboundTag": "direct", "domain": ["geosite:category-ru", "domain:ru",
       "domain:su", "domain:xn--p1ai", "geosite:private"]}
    ]})"));
}

// Tun mode puts its inbound and its port 53 rule first and its DNS outbound last. The rule has to
// lead because the core takes the first rule that matches: a DNS query to a private address would
// otherwise go out directly. Only this case switches the kill switch on and compares the
// leak-blocking list.
TEST(BuildCoreConfig, ShareLinkServerInTunModeWithKillSwitch) {
  auto input = ports();
  input.tun = true;
  input.kill_switch = true;
  EXPECT_EQ(built(kShareLinkServer, input), golden(R"(
    "inbounds": [
      {"tag": "tun", "port": 0, "protocol": "tun",
       "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"], "routeOnly": true},
       "settings": {"name": "Korvenal", "desc": "Korvenal", "mtu": 1500,
         "gateway": ["172.19.0.1/30"], "dns": ["1.1.1.1", "8.8.8.8"],
         "autoSystemRoutingTable": ["0.0.0.0/0"], "autoOutboundsInterface": "auto",
         "autoSystemWfpBlockLeak": ["allexceptlan", "dns", "misconfigtun"]}},
      {"tag": "socks", "listen": "127.0.0.1", "port": 10802, "protocol": "socks",
       "settings": {"udp": true},
       "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"], "routeOnly": true}},
      {"tag": "http", "listen": "127.0.0.1", "port": 10801, "protocol": "http",
       "sniffing": {"enabled": true, "destOverride": ["http", "tls"], "routeOnly": true}}
    ],
    "dns": {"servers": ["1.1.1.1", "8.8.8.8"], "queryStrategy": "UseIPv4"},
    "outbounds": [
      {"tag": "proxy", "protocol": "vless", "settings": {"vnext": []}},
      {"protocol": "freedom", "tag": "direct"},
      {"protocol": "blackhole", "tag": "block"},
      {"tag": "dns-out", "protocol": "dns"}
    ],
    "routing": {"domainStrategy": "IPIfNonMatch", "rules": [
      {"type": "field", "inboundTag": ["tun"], "port": 53, "outboundTag": "dns-out"},
      {"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"},
      {"type": "field", "outboundTag": "direct", "domain": ["geosite:category-ru", "domain:ru",
       "domain:su", "domain:xn--p1ai", "geosite:private"]}
    ]})"));
}

// Names as this platform's programs carry them: "telegram.exe" on Windows, "telegram" here.
TEST(BuildCoreConfig, WithoutGeoFilesAndWithDirectApps) {
  const std::string suffix = build::kExecutableSuffix;
  auto input = ports(false);
  input.direct_apps = {"telegram" + suffix, "steam" + suffix};
  const auto rules = built(kShareLinkServer, input)["routing"]["rules"];
  // Without geo files no "geoip:" or "geosite:" name may appear, since the core could not resolve
  // it. Private addresses are therefore spelled out as ranges, and the five domain entries shrink
  // to the three plain ones. The program rule sits between the two.
  auto expected = json::parse(R"([
    {"type": "field", "ip": ["10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8"],
     "outboundTag": "direct"},
    {"type": "field", "process": [], "outboundTag": "direct"},
    {"type": "field", "domain": ["domain:ru", "domain:su", "domain:xn--p1ai"], "outboundTag": "direct"}
  ])");
  // Filled in here because the names carry a suffix that depends on the platform, which the
  // literal cannot express.
  expected[1]["process"] = input.direct_apps;
  EXPECT_EQ(rules, expected);
}

// A list stored with Windows names keeps routing on a platform whose programs have no ".exe":
// each such name is followed by the name the program runs under there.
TEST(BuildCoreConfig, StoredWindowsNamesAlsoNameThisPlatformsPrograms) {
  auto input = ports();
  // Each name covers one case: ".exe" has nothing left once its suffix is cut, "firefox.exe" would
  // yield a name already in the list, "steam.exe" gains "steam" right behind it, and "tool.sh" has
  // no suffix to cut.
  input.direct_apps = {".exe", "firefox", "firefox.exe", "steam.exe", "tool.sh"};
  const auto rules = built(kShareLinkServer, input)["routing"]["rules"];
  const json expected =
      std::string_view(build::kExecutableSuffix) == ".exe"
          ? json(input.direct_apps)
          : json{".exe", "firefox", "firefox.exe", "steam.exe", "steam", "tool.sh"};
  EXPECT_EQ(rules[1]["process"], expected);
}

TEST(BuildCoreConfig, ServerRussianRulesKeptOrRemoved) {
  // The first rule counts as Russian because its name begins with "geosite:category-ru", and the
  // third because the number in front of "domain:ru" is passed over. The second names the same
  // domain but goes to the proxy, so it does not count.
  const json server = json::parse(R"({"outbounds": [], "routing": {"domainStrategy": "AsIs",
    "rules": [
      {"type": "field", "domain": ["geosite:category-ru-gov"], "outboundTag": "direct"},
      {"type": "field", "domain": ["domain:ru"], "outboundTag": "proxy"},
      {"type": "field", "domain": [1, "domain:ru"], "outboundTag": "direct"}
    ]}})");
  auto on = ports();
  const auto kept = built(server, on)["routing"];
  // The server's own strategy is kept; "IPIfNonMatch" is filled in only where there is none.
  EXPECT_EQ(kept["domainStrategy"], "AsIs");
  // Four and not five: since the server already brings such direct rules, the built-in Russian
  // rule is not added on top.
  ASSERT_EQ(kept["rules"].size(), 4u);  // private rule, then the server's three
  EXPECT_EQ(kept["rules"][1], server["routing"]["rules"][0]);

  auto off = ports();
  off.bypass_ru = false;
  // Switching the bypass off removes the server's direct Russian rules as well as the built-in
  // one, but leaves the rule that sends "domain:ru" through the proxy.
  EXPECT_EQ(built(server, off)["routing"]["rules"], json::parse(R"([
    {"type": "field", "ip": ["geoip:private"], "outboundTag": "direct"},
    {"type": "field", "domain": ["domain:ru"], "outboundTag": "proxy"}
  ])"));
}

TEST(BuildCoreConfig, NonObjectConfigGivesOnlyTheAddedOutbounds) {
  // Null, an array, a string and a number are each treated like an empty object and not refused.
  for (const auto& server : {json(), json::array({1, 2}), json("text"), json(3)}) {
    const auto config = built(server, ports());
    EXPECT_EQ(config["outbounds"], json::parse(R"([{"tag": "direct", "protocol": "freedom"},
                                                   {"tag": "block", "protocol": "blackhole"}])"));
    EXPECT_EQ(config["inbounds"][0]["tag"], "socks");
  }
}

TEST(BuildCoreConfig, TunDnsKeptOrReplaced) {
  auto tun = ports();
  tun.tun = true;
  // A "dns" section counts as usable when "servers" is a non-empty array. It is then kept whole,
  // with its tag and without an added "queryStrategy".
  const json usable = {{"servers", {"9.9.9.9"}}, {"tag", "own"}};
  EXPECT_EQ(built({{"dns", usable}}, tun)["dns"], usable);
  const json public_dns = {{"servers", {"1.1.1.1", "8.8.8.8"}}, {"queryStrategy", "UseIPv4"}};
  // In turn: no servers at all, an empty list, a string where a list is needed, and a section that
  // is no object. The replacement is not merged with the old section, so the "hosts" entry of the
  // first is lost.
  for (const auto& dns : {json{{"hosts", {{"a", "1.2.3.4"}}}}, json{{"servers", json::array()}},
                          json{{"servers", "1.1.1.1"}}, json("1.1.1.1")}) {
    EXPECT_EQ(built({{"dns", dns}}, tun)["dns"], public_dns) << dns;
  }
  EXPECT_EQ(built({{"dns", "x"}}, ports())["dns"], "x");  // outside tun mode left alone
}

TEST(BuildCoreConfig, OwnDnsOutboundNamesTheTunDnsRule) {
  auto tun = ports();
  tun.tun = true;
  // The DNS outbound is found by its protocol, not by its position or by a fixed tag.
  const json server = json::parse(R"({"outbounds": [{"tag": "p", "protocol": "vless"},
                                                    {"protocol": "dns", "tag": "my-dns"}]})");
  const auto config = built(server, tun);
  // The server's two outbounds plus "direct" and "block" make four.
  EXPECT_EQ(config["outbounds"].size(), 4u);  // no "dns-out"
  EXPECT_EQ(config["routing"]["rules"][0]["outboundTag"], "my-dns");
  // A tag that is not a string cannot be named in a rule, so this outbound is passed over and the
  // rule falls back to "dns-out".
  const json untagged = json::parse(R"({"outbounds": [{"protocol": "dns", "tag": 5}]})");
  EXPECT_EQ(built(untagged, tun)["routing"]["rules"][0]["outboundTag"], "dns-out");
}

TEST(BuildCoreConfig, FixedSectionsAlwaysWinAndTheServerIsUntouched) {
  json server = kShareLinkServer;
  server["log"] = {{"loglevel", "debug"}};
  server["stats"] = {{"x", 1}};
  // Unlike "log" and "stats", an inbound of the server's is not thrown away: it serves as the
  // socks inbound under its own tag, and only the http one is added, which gives two.
  server["inbounds"] = json::parse(R"([{"protocol": "socks", "tag": "in-socks", "port": 1}])");
  const json before = server;
  const auto first = built(server, ports());
  EXPECT_EQ(first, built(server, ports()));
  EXPECT_EQ(server, before);
  EXPECT_FALSE(first.contains("remarks"));
  EXPECT_EQ(first["log"], json::parse(R"({"loglevel": "warning", "access": "none"})"));
  EXPECT_EQ(first["stats"], json::object());
  EXPECT_EQ(first["inbounds"][0]["tag"], "in-socks");
  EXPECT_EQ(first["inbounds"].size(), 2u);
}

TEST(BuildCoreConfig, ShapesThatCannotBeCompletedAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"outbounds": {"tag": "proxy"}})", R"(core_config: "outbounds" is not an array)"},
      {R"({"routing": []})", R"(core_config: "routing" is not an object)"},
      {R"({"routing": {"rules": {}}})", R"(core_config: "routing"."rules" is not an array)"},
  };
  for (const auto& [server, error] : cases) {
    // Called directly, because built() would report the expected refusal as a failure.
    const auto config = build_core_config(json::parse(server), ports());
    ASSERT_FALSE(config.has_value()) << server;
    EXPECT_EQ(config.error(), error);
  }
  // Null members count as absent.
  const auto nulls =
      built(json::parse(R"({"outbounds": null, "routing": {"rules": null}})"), ports());
  // Two outbounds, "direct" and "block", and below two rules, the private and the Russian one: the
  // same as for a server without these members.
  EXPECT_EQ(nulls["outbounds"].size(), 2u);
  EXPECT_EQ(nulls["routing"]["rules"].size(), 2u);
}

// The protocol must match exactly, so "SOCKS" is passed over, as is an element that is no object.
// Once an inbound matches, later ones are not consulted: without a tag it yields the protocol's
// name, while an empty tag is returned as it is. "inbounds" must be an array; the case with
// "first" makes sure that the values of an object are not searched.
TEST(InboundTag, FirstInboundOfTheProtocolDecides) {
  const struct {
    const char* config;
    const char* expected;
  } cases[] = {
      {R"({"inbounds": [{"protocol": "socks", "tag": "own"}]})", "own"},
      {R"({"inbounds": [{"protocol": "socks", "tag": ""}]})", ""},
      {R"({"inbounds": [{"protocol": "socks"}, {"protocol": "socks", "tag": "later"}]})", "socks"},
      {R"({"inbounds": [{"protocol": "SOCKS", "tag": "x"}, 3, {"protocol": "socks", "tag": "y"}]})",
       "y"},
      {R"({"inbounds": {"protocol": "socks", "tag": "x"}})", "socks"},
      {R"({"inbounds": {"first": {"protocol": "socks", "tag": "x"}}})", "socks"},
      {R"([])", "socks"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inbound_tag(json::parse(c.config), "socks"), c.expected) << c.config;
}

// Both strings are case-sensitive and "domain" must be an array. "domain:ru" has to match as a
// whole, so "domain:ru.example" does not count, and one matching entry among others is enough.
TEST(IsRuDirectRule, Cases) {
  const struct {
    const char* rule;
    bool expected;
  } cases[] = {
      {R"({"outboundTag": "direct", "domain": ["geosite:category-ru"]})", true},
      {R"({"outboundTag": "direct", "domain": ["x", "domain:ru"]})", true},
      {R"({"outboundTag": "direct", "domain": ["domain:ru.example"]})", false},
      {R"({"outboundTag": "direct", "domain": ["geosite:CATEGORY-RU"]})", false},
      {R"({"outboundTag": "proxy", "domain": ["geosite:category-ru"]})", false},
      {R"({"outboundTag": "Direct", "domain": ["domain:ru"]})", false},
      {R"({"outboundTag": "direct", "domain": []})", false},
      {R"({"outboundTag": "direct", "domain": "domain:ru"})", false},
      {R"(["direct"])", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_ru_direct_rule(json::parse(c.rule)), c.expected) << c.rule;
}

}  // namespace
}  // namespace korvenal
