/*
 * Exercises the conversion of vless, trojan and ss share links into proxy outbounds, and of query
 * pairs into the stream settings nested in them. Two tables drive most of it: each case feeds one
 * input to the converter and compares the result with expected JSON that is parsed first, so
 * spacing and key order in the tables carry no meaning. Key order is checked apart from them, on
 * dumped text. The remaining tests cover links that must be refused, query decoding on the way
 * from link to settings, and the JSON string helpers.
 */
#include "sub/share_link.h"

#include <gtest/gtest.h>

namespace korvenal {
namespace {

using nlohmann::json;

// One link and everything it must turn into. The name is compared on its own because it is
// returned beside the outbound, whose tag is "proxy" whatever the link is called.
struct LinkCase {
  const char* line;
  const char* name;      // expected display name
  const char* outbound;  // expected outbound as JSON text
};

class ShareLinkTest : public testing::TestWithParam<LinkCase> {};

// The ASSERT ends the test on a refused link, since the lines after it dereference the result. On
// a mismatch the actual outbound is dumped, as the expected text is already in the table.
TEST_P(ShareLinkTest, ConvertsToOutbound) {
  const auto& c = GetParam();
  auto link = share_link_to_outbound(c.line);
  ASSERT_TRUE(link.has_value()) << c.line;
  EXPECT_EQ(link->name, c.name);
  EXPECT_EQ(link->outbound, json::parse(c.outbound)) << link->outbound.dump();
}

// Shared by the ss cases that spell the same server differently, so they must all give this one
// result. The password holds a colon on purpose: "aes-256-gcm:pa:ss" has to split at the first
// colon, into method "aes-256-gcm" and password "pa:ss". There is no "streamSettings" key, and
// "?plugin=x" leaves no trace.
constexpr const char* kShadowsocksOutbound =
    R"({"protocol":"shadowsocks","tag":"proxy","settings":{"servers":[
        {"address":"1.2.3.4","port":8388,"method":"aes-256-gcm","password":"pa:ss"}]}})";

INSTANTIATE_TEST_SUITE_P(
    Links, ShareLinkTest,
    testing::Values(
        LinkCase{
            "vless://"
            "uuid@h.test:8443?security=reality&sni=s.test&pbk=K&sid=ab&flow=xtls-rprx-vision#Main",
            "Main",
            R"({"protocol":"vless","tag":"proxy",
                     "settings":{"vnext":[{"address":"h.test","port":8443,"users":[
                       {"id":"uuid","encryption":"none","flow":"xtls-rprx-vision"}]}]},
                     "streamSettings":{"network":"tcp","security":"reality","realitySettings":{
                       "serverName":"s.test","fingerprint":"chrome","publicKey":"K","shortId":"ab","spiderX":""}}})"},
        // No port, no name, no user; empty flow gives no "flow" key.
        LinkCase{"VLESS://h.test?flow=&encryption=", "h.test:443",
                 R"({"protocol":"vless","tag":"proxy",
                     "settings":{"vnext":[{"address":"h.test","port":443,"users":[{"id":"","encryption":"none"}]}]},
                     "streamSettings":{"network":"tcp","security":"none"}})"},
        LinkCase{"vless://u@[2001:db8::1]:443", "2001:db8::1:443",
                 R"({"protocol":"vless","tag":"proxy",
                     "settings":{"vnext":[{"address":"2001:db8::1","port":443,"users":[{"id":"u","encryption":"none"}]}]},
                     "streamSettings":{"network":"tcp","security":"none"}})"},
        LinkCase{"trojan://p%40ss@t.test:443", "t.test:443",
                 R"({"protocol":"trojan","tag":"proxy",
                     "settings":{"servers":[{"address":"t.test","port":443,"password":"p@ss"}]},
                     "streamSettings":{"network":"tcp","security":"tls",
                       "tlsSettings":{"fingerprint":"chrome","serverName":""}}})"},
        // A fragment that decodes to invalid UTF-8 stays percent-encoded.
        LinkCase{"trojan://p@t.test:1#%FF", "%FF",
                 R"({"protocol":"trojan","tag":"proxy",
                     "settings":{"servers":[{"address":"t.test","port":1,"password":"p"}]},
                     "streamSettings":{"network":"tcp","security":"tls",
                       "tlsSettings":{"fingerprint":"chrome","serverName":""}}})"},
        LinkCase{"trojan://p@t.test:443#Caf%C3%A9%zz+1", "Café%zz+1",
                 R"({"protocol":"trojan","tag":"proxy",
                     "settings":{"servers":[{"address":"t.test","port":443,"password":"p"}]},
                     "streamSettings":{"network":"tcp","security":"tls",
                       "tlsSettings":{"fingerprint":"chrome","serverName":""}}})"},
        // Legacy form, with and without padding, and SIP002 with base64 or percent-encoded user.
        LinkCase{"ss://YWVzLTI1Ni1nY206cGE6c3NAMS4yLjMuNDo4Mzg4#N", "N", kShadowsocksOutbound},
        LinkCase{"SS://YWVzLTI1Ni1nY206cGE6c3NAMS4yLjMuNDo4Mzg4==#N", "N", kShadowsocksOutbound},
        LinkCase{"ss://YWVzLTI1Ni1nY206cGE6c3M=@1.2.3.4:8388#N", "N", kShadowsocksOutbound},
        LinkCase{"ss://aes-256-gcm:pa%3Ass@1.2.3.4:8388?plugin=x#N", "N", kShadowsocksOutbound},
        LinkCase{"ss://aes-256-gcm:pa:ss@1.2.3.4:+8388#%FF", "1.2.3.4:8388", kShadowsocksOutbound},
        // User information holding "@" splits at the last one.
        LinkCase{"ss://m:a@b@[::1]:9", "::1:9",
                 R"({"protocol":"shadowsocks","tag":"proxy","settings":{"servers":[
                     {"address":"::1","port":9,"method":"m","password":"a@b"}]}})"}));

// A refused link yields an empty result, whether its scheme is not converted or one of its parts
// is unusable.
TEST(ShareLink, RefusesWhatCannotBeUsed) {
  // Ports end at 65535, so 65536 is the nearest value that must fail. A leading plus sign is
  // accepted before digits, as "+8388" in the table above shows, but "+" alone is not a number. A
  // missing port is refused for ss, although vless fills in 443.
  for (const char* line : {
           "hysteria2://p@h.test:443",
           "hy2://p@h.test:443",
           "vmess://eyJ2IjoyfQ==",
           "http://h.test/",
           "no scheme here",
           "vless://u@h.test:70000",
           "vless://u@:443",
           "vless://%FF@h.test:443",          // user name is not UTF-8
           "ss://m:p@h.test:8388/?plugin=x",  // "/" after the port
           "ss://m:p@h.test:-1",
           "ss://m:p@h.test:+",
           "ss://m:p@h.test:65536",
           "ss://m:p@h.test",
           "ss://bm9jb2xvbkBoOjE=",  // legacy form without ":" between method and password
           "ss://bm8gYXQgc2lnbg",    // legacy form without "@"
           "ss://!!!",
       }) {
    // EXPECT lets the loop go on after a failure, and the streamed link tells which entry was
    // wrongly accepted.
    EXPECT_FALSE(share_link_to_outbound(line).has_value()) << line;
  }
}

// The default security applies when the query has no "security" or an empty one: "security=" with
// default "tls" gives "tls". Any other value replaces it, so "security=xtls" is passed on as it
// is, with no "tlsSettings" beside it.
struct StreamCase {
  const char* query;  // decoded pairs written as k=v&k=v
  const char* default_security;
  const char* expected;
};

// Splits without decoding anything, and keeps order and duplicates, which the repeated "sni" cases
// rely on: "sni=&sni=b.test" becomes ("sni", "") and ("sni", "b.test"). A value cannot contain "&"
// here.
QueryPairs pairs_of(std::string_view query) {
  QueryPairs pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    // Without a further "&", amp is npos and substr takes all that is left, which makes this the
    // last round.
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    // Only the first "=" separates, so a value may contain more of them. A piece without "="
    // becomes a key with an empty value.
    pairs.emplace_back(pair.substr(0, eq), eq == pair.npos ? "" : pair.substr(eq + 1));
    query = amp == query.npos ? "" : query.substr(amp + 1);
  }
  return pairs;
}

class StreamSettingsTest : public testing::TestWithParam<StreamCase> {};

// Calls the builder directly, past the link parser, so the queries in the table hold values that
// are already decoded.
TEST_P(StreamSettingsTest, BuildsFromQuery) {
  const auto& c = GetParam();
  auto stream = build_stream_settings(pairs_of(c.query), c.default_security);
  EXPECT_EQ(stream, json::parse(c.expected)) << c.query << "\n" << stream.dump();
}

// An absent type and "raw" both mean "tcp", and "splithttp" is written as "xhttp". Broken JSON in
// "extra" is dropped without failing the whole result. Either "insecure" or "allowInsecure" can
// switch the flag on, so "allowInsecure=0&insecure=1" gives true, but the word "true" does not
// count and leaves the key out. Splitting "alpn" keeps empty pieces: "h2," becomes ["h2",""].
INSTANTIATE_TEST_SUITE_P(
    Queries, StreamSettingsTest,
    testing::Values(
        StreamCase{"", "none", R"({"network":"tcp","security":"none"})"},
        StreamCase{"type=raw&headerType=http&host=a.test", "none",
                   R"({"network":"tcp","security":"none","tcpSettings":{"header":{"type":"http",
                       "request":{"path":["/"],"headers":{"Host":["a.test"]}}}}})"},
        StreamCase{"headerType=http&path=/p", "none",
                   R"({"network":"tcp","security":"none","tcpSettings":{"header":{"type":"http",
                       "request":{"path":["/p"],"headers":{"Host":[]}}}}})"},
        StreamCase{"headerType=none", "none", R"({"network":"tcp","security":"none"})"},
        StreamCase{
            "type=splithttp", "none",
            R"({"network":"xhttp","security":"none","xhttpSettings":{"path":"/","mode":"auto"}})"},
        StreamCase{R"(type=xhttp&mode=packet-up&host=x.test&extra={"a":[1]})", "none",
                   R"({"network":"xhttp","security":"none",
                       "xhttpSettings":{"path":"/","mode":"packet-up","host":"x.test","extra":{"a":[1]}}})"},
        StreamCase{
            "type=xhttp&extra={broken", "none",
            R"({"network":"xhttp","security":"none","xhttpSettings":{"path":"/","mode":"auto"}})"},
        StreamCase{
            "type=ws&path=/w&host=w.test", "none",
            R"({"network":"ws","security":"none","wsSettings":{"path":"/w","host":"w.test"}})"},
        StreamCase{
            "type=grpc&serviceName=svc&mode=multi", "none",
            R"({"network":"grpc","security":"none","grpcSettings":{"serviceName":"svc","multiMode":true}})"},
        StreamCase{
            "type=grpc&mode=gun", "none",
            R"({"network":"grpc","security":"none","grpcSettings":{"serviceName":"","multiMode":false}})"},
        StreamCase{
            "type=httpupgrade", "none",
            R"({"network":"httpupgrade","security":"none","httpupgradeSettings":{"path":"/"}})"},
        StreamCase{"type=kcp", "none", R"({"network":"kcp","security":"none"})"},
        StreamCase{
            "security=tls&allowInsecure=0&insecure=1&alpn=h2,http/1.1", "none",
            R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"","fingerprint":"chrome",
                       "alpn":["h2","http/1.1"],"allowInsecure":true}})"},
        StreamCase{"allowInsecure=true&alpn=h2,&fp=firefox&peer=p.test", "tls",
                   R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"p.test",
                       "fingerprint":"firefox","alpn":["h2",""]}})"},
        // The first "sni" wins, even when empty: then it counts as absent and "peer" is used.
        StreamCase{
            "sni=a.test&sni=b.test", "tls",
            R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"a.test","fingerprint":"chrome"}})"},
        StreamCase{
            "sni=&sni=b.test&peer=p.test", "tls",
            R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"p.test","fingerprint":"chrome"}})"},
        StreamCase{
            "security=", "tls",
            R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"","fingerprint":"chrome"}})"},
        StreamCase{"security=xtls", "tls", R"({"network":"tcp","security":"xtls"})"}));

// Compares text because equality of JSON objects ignores key order. In the dump "encryption" comes
// before "id" and "tag" comes last, whatever order the converter adds them in.
TEST(ShareLink, ObjectsKeepAscendingKeyOrder) {
  auto link = share_link_to_outbound("vless://u@h.test:1?security=tls&type=ws#n");
  ASSERT_TRUE(link);
  EXPECT_EQ(
      link->outbound.dump(),
      R"({"protocol":"vless","settings":{"vnext":[{"address":"h.test","port":1,"users":)"
      R"([{"encryption":"none","id":"u"}]}]},"streamSettings":{"network":"ws","security":"tls",)"
      R"("tlsSettings":{"fingerprint":"chrome","serverName":""},"wsSettings":{"path":"/"}},)"
      R"("tag":"proxy"})");
}

// In a query "+" means a space and "%2F" a slash, so "%2Fa+b" arrives as "/a b". This differs from
// the fragment, where "+" is left alone.
TEST(ShareLink, QueryFormDecodingReachesTheSettings) {
  auto link = share_link_to_outbound("vless://u@h.test:1?path=%2Fa+b&type=ws");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->outbound["streamSettings"]["wsSettings"]["path"], "/a b");
}

// Empty strings stay as elements of their own, and a quote inside a string is escaped only when
// the array is dumped.
TEST(ShareLink, JsonStringHelpers) {
  json array = json_string_array(std::vector<std::string>{"a", ""});
  push_json_string(array, "c\"");
  EXPECT_EQ(array.dump(), R"(["a","","c\""])");
  EXPECT_EQ(json_string("x"), json("x"));
}

}  // namespace
}  // namespace korvenal
