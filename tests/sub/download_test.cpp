/*
 * Runs whole subscription downloads against loopback servers, and checks the small key and header
 * helpers directly. A key is normalised first; pasted share links are parsed on the spot, while an
 * address is requested and its status, headers and body become a SubInfo or an error code. The
 * fixture clears the proxy variables, and its download() blocks until the coroutine finishes on a
 * pool of its own. Servers record their requests, so tests can also prove how many were made and
 * what they carried.
 */
#include "sub/download.h"

#include <gtest/gtest.h>

#include "download_fixture.h"
#include "http_server/forward_proxy.h"
#include "http_server/http_server.h"
#include "util/base64.h"
#include "util/time.h"

namespace korvenal {
namespace {

using download_tests::body_reply;
using download_tests::download;
using download_tests::Download;
using download_tests::kDevice;
using download_tests::kLink;
using download_tests::kNoticeLink;
using test::HttpServer;
using test::Reply;
using test::Request;

// Exactly what a subscription request carries, in order.
test::Headers subscription_headers(std::uint16_t port) {
  // The comparison is on the full list, so an extra header, a missing one or a changed order fails
  // the test. The Host value needs the port, as the server does not listen on the default one.
  return {{"Host", "127.0.0.1:" + std::to_string(port)},
          {"User-Agent", "Korvenal/0.7.6 (Windows; Xray-core)"},
          {"Accept", "*/*"},
          {"x-hwid", kDevice.hwid},
          {"x-device-os", "Windows"},
          {"x-ver-os", "x86_64"},
          {"x-device-model", "desk-7"},
          {"accept-language", "ru"}};
}

TEST(Key, Normalize) {
  struct Case {
    const char* text;
    const char* key;
  };
  // Outer whitespace goes first, including the no-break space, then one lower-case add prefix,
  // then percent-decoding. A plus sign stays a plus, and a malformed escape such as "%zz" stays as
  // written.
  for (const Case& c : std::initializer_list<Case>{
           {"  https://s.test/sub \n", "https://s.test/sub"},
           {"\u00A0korvenal://add?url=https%3A%2F%2Fs.test%2Fa+b%zz", "https://s.test/a+b%zz"},
           {"korvenal://add/https://s.test/x%20y ", "https://s.test/x y"},
           {"happ://add/%FFraw", "%FFraw"},  // not UTF-8 once decoded: kept as it was
           {"korvenal://add/ happ://add/x", " happ://add/x"},  // one prefix only, no second trim
           {"KORVENAL://add/x", "KORVENAL://add/x"},
       }) {
    EXPECT_EQ(normalize_key(c.text), c.key) << c.text;
  }
}

TEST(Key, IsShareLink) {
  for (const char* text : {"vless://x", " VLESS://x", "Trojan://x", "ss://", "hysteria2://a",
                           "HY2://a", "vmess://a"}) {
    EXPECT_TRUE(is_share_link(text)) << text;
  }
  for (const char* text : {"https://s.test", "ss:/x", "vless:", "", "xvless://"}) {
    EXPECT_FALSE(is_share_link(text)) << text;
  }
}

TEST(Key, HeaderText) {
  HttpHeaders headers = {
      {"Profile-Title", " \tMy VPN "}, {"profile-title", "second"}, {"x-empty", " \t "},
      {"x-utf8", "Caf\xC3\xA9"},       {"x-control", "a\x01"},      {"x-tab", "a\tb"}};
  // Names match without regard to case, and the first of two equal names wins.
  EXPECT_EQ(header_text(headers, "profile-title"), "My VPN");
  // A value that is blank after trimming counts as absent. So does one with control or non-ASCII
  // bytes, although a tab inside the text is allowed.
  EXPECT_EQ(header_text(headers, "x-empty"), std::nullopt);
  EXPECT_EQ(header_text(headers, "x-utf8"), std::nullopt);
  EXPECT_EQ(header_text(headers, "x-control"), std::nullopt);
  EXPECT_EQ(header_text(headers, "x-tab"), "a\tb");
  EXPECT_EQ(header_text(headers, "missing"), std::nullopt);
}

TEST(Key, EmptySubscriptionError) {
  SubInfo sub;
  EXPECT_EQ(empty_subscription_error(sub), "no_servers");
  sub.notice = "Продлите подписку";
  EXPECT_EQ(empty_subscription_error(sub), "sub_notice:Продлите подписку");
}

TEST_F(Download, PastedLinksNeedNoRequest) {
  // Blank lines take no position, but the notice does: the links are at 0 and 2, hence s0 and s2.
  auto sub = download("\n" + kLink + "\r\n   \n" + kNoticeLink + "Left 5 GB\n" + kLink + "\n");
  ASSERT_TRUE(sub) << sub.error();
  ASSERT_EQ(sub->servers.size(), 2u);
  EXPECT_EQ(sub->servers[0].id, "s0");
  EXPECT_EQ(sub->servers[1].id, "s2");
  EXPECT_EQ(sub->servers[0].name, "Berlin");
  EXPECT_EQ(sub->servers[0].country, "DE");
  EXPECT_EQ(sub->notice, "Left 5 GB");
  EXPECT_FALSE(sub->url || sub->title || sub->used || sub->total || sub->expire);
  // Pasted links are stamped with the current time too; the five seconds leave room for a slow
  // run.
  EXPECT_GE(sub->updated_at, unix_secs_now() - 5);

  // With no server left, the joined notices become the error itself, so the user still sees the
  // provider's text.
  EXPECT_EQ(download(kNoticeLink + "A:\n" + kNoticeLink + "B:").error(), "sub_notice:A: B");
  // vmess is recognised as a share link, so this is not bad_key, but the line yields no server.
  EXPECT_EQ(download("vmess://abc").error(), "no_servers");
  EXPECT_EQ(download("korvenal://add/" + kLink).value().servers.size(), 1u);
}

TEST_F(Download, RefusesKeysThatAreNoAddress) {
  for (const char* key : {"ftp://s.test/sub", "just words", "https://", "file:///etc/passwd"}) {
    EXPECT_EQ(download(key).error(), "bad_key") << key;
  }
  // Nothing but blank lines reads as an empty pasted list.
  EXPECT_EQ(download(" \n ").error(), "no_servers");
}

TEST_F(Download, SendsTheDeviceHeadersInOrder) {
  HttpServer server([](const Request&) { return body_reply(kLink); });
  auto sub = download(" " + server.url("/sub?t=1") + " ");
  ASSERT_TRUE(sub) << sub.error();
  // The stored address is the trimmed key, without the spaces passed in above.
  EXPECT_EQ(sub->url, server.url("/sub?t=1"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const Request& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/sub?t=1");
  EXPECT_EQ(request.headers, subscription_headers(server.port()));
}

TEST_F(Download, UpperCaseSchemeIsAccepted) {
  HttpServer server([](const Request&) { return body_reply(kLink); });
  auto url = server.url("/s");
  // Skips the four letters of "http" to put the upper-case scheme in front. The address is stored
  // as typed, not in lower case.
  auto sub = download("HTTP" + url.substr(4));
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(sub->url, "HTTP" + url.substr(4));
}

TEST_F(Download, AddressFollowedByALinkLineIsOneAddress) {
  HttpServer server([](const Request&) { return body_reply(kLink); });
  ASSERT_TRUE(download(server.url("/a") + "\n" + kLink));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].target.starts_with("/avless://")) << server.requests()[0].target;
}

TEST_F(Download, StatusRules) {
  struct Case {
    int status;
    const char* error;
  };
  for (const Case& c : std::initializer_list<Case>{{403, "sub_not_found"},
                                                   {404, "sub_not_found"},
                                                   {500, "sub_http_500"},
                                                   {503, "sub_http_503"},
                                                   {410, "sub_http_410"},
                                                   {304, "sub_http_304"}}) {
    HttpServer server([&](const Request&) {
      // The body would parse to a server, so the errors prove that the status is judged before the
      // body.
      Reply reply = body_reply(kLink);
      reply.status = c.status;
      return reply;
    });
    EXPECT_EQ(download(server.url()).error(), c.error) << c.status;
  }
}

TEST_F(Download, RedirectsAreFollowedUpToTen) {
  HttpServer server([](const Request& request) {
    int hop = std::stoi(request.target.substr(1));
    // Starting at /0, the tenth redirect leads to /10, so this is the last hop still followed.
    if (hop == 10) return body_reply(kLink);
    Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", "/" + std::to_string(hop + 1)}};
    return reply;
  });
  EXPECT_TRUE(download(server.url("/0")));

  HttpServer loop([](const Request&) {
    Reply reply;
    reply.status = 301;
    reply.headers = {{"Location", "/again"}};
    return reply;
  });
  EXPECT_EQ(download(loop.url("/again")).error(), "sub_http_301");
  // One first request and ten followed redirects make 11. The eleventh answer is not followed, so
  // its 301 is reported as the final status.
  EXPECT_EQ(loop.request_count(), 11);
}

TEST_F(Download, EmptyAndExpiredSubscriptions) {
  auto expiry = [](std::int64_t at) {
    return test::Headers{
        {"subscription-userinfo", "upload=1; download=2; expire=" + std::to_string(at)}};
  };
  auto no_content = [](test::Headers headers) {
    // The headers are captured by value, because the server calls the handler after no_content has
    // returned.
    return [headers](const Request&) {
      Reply reply = body_reply("", headers);
      reply.status = 204;
      return reply;
    };
  };
  HttpServer empty(no_content({}));
  EXPECT_EQ(download(empty.url()).error(), "no_servers");

  // An expiry in the past turns an empty answer into a valid result without servers, so the expiry
  // can be shown. The last server below sends a future expiry, and there the notice is an error
  // again.
  const std::int64_t past = unix_secs_now() - 60;
  HttpServer expired(no_content(expiry(past)));
  auto sub = download(expired.url());
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_TRUE(sub->servers.empty());
  EXPECT_EQ(sub->used, 3u);
  EXPECT_EQ(sub->expire, past);

  HttpServer future([&](const Request&) {
    return body_reply(kNoticeLink + "Renew", expiry(unix_secs_now() + 3600));
  });
  EXPECT_EQ(download(future.url()).error(), "sub_notice:Renew");
}

TEST_F(Download, BodyErrorsPassThrough) {
  HttpServer server([](const Request& request) {
    return body_reply(request.target == "/json" ? "[vless://x" : "%%%");
  });
  EXPECT_EQ(download(server.url("/json")).error(), "bad_sub_json");
  EXPECT_EQ(download(server.url("/text")).error(), "bad_sub_format");
}

// A body cut short, or a connection closed after an interim 1xx that is no answer yet.
TEST_F(Download, BrokenAnswersGiveTheClientsText) {
  // The first answer promises 500 bytes and sends far fewer. The second never gets past its
  // interim status.
  for (const std::string& raw : {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + kLink,
                                 std::string("HTTP/1.1 100 Continue\r\n\r\n")}) {
    HttpServer server([&](const Request&) {
      Reply reply;
      reply.raw = raw;
      return reply;
    });
    auto error = download(server.url()).error();
    EXPECT_FALSE(error.empty());
    // The text comes from the HTTP client, so it must not look like one of the codes this module
    // makes for statuses, notices or empty lists.
    EXPECT_FALSE(error.starts_with("sub_") || error == "no_servers") << error << " for " << raw;
  }
}

TEST_F(Download, InvalidUtf8BodyIsReadLossily) {
  HttpServer server([](const Request&) { return body_reply(kLink + "\xFF"); });
  auto sub = download(server.url());
  ASSERT_TRUE(sub) << sub.error();
  // The stray FF byte becomes U+FFFD, which is EF BF BD in UTF-8, and the rest of the link is
  // still used.
  EXPECT_EQ(sub->servers.at(0).name, "Berlin\xEF\xBF\xBD");
}

// An unset used means that the header could not be read as text; a readable one gives at least 0,
// even when it holds no known field.
struct UsageCase {
  std::string header;
  std::optional<std::uint64_t> used;
  std::optional<std::uint64_t> total;
  std::optional<std::int64_t> expire;
};

TEST_F(Download, UsageHeader) {
  // Fractions are cut, so 1.9 counts as 1, and 7 + 1.5e2 gives 157. Negative amounts and nan count
  // as 0, while too large ones stop at UINT64_MAX. The sum of upload and download wraps instead:
  // 18446744073709551615 + 2 gives 1. Names must match exactly, so "total =5" and "Total=5" are
  // ignored. A repeated field takes its last value, even an invalid one. An expiry of 0 means
  // none, and 18446744073709551615 read as signed is -1.
  std::vector<UsageCase> cases = {
      {"upload=100; download=200; total=1000; expire=0", 300, 1000, std::nullopt},
      {"total=abc; download=1.9", 1, std::nullopt, std::nullopt},
      {"something=else", 0, std::nullopt, std::nullopt},
      {"total =5; upload=+7; download=1.5e2", 157, std::nullopt, std::nullopt},
      {"total=inf; expire=1700000000.9; upload=-5", 0, UINT64_MAX, 1700000000},
      {"total=1e400; download=nan; upload=", 0, UINT64_MAX, std::nullopt},
      {"total=5;total=;expire=18446744073709551615", 0, std::nullopt, -1},
      {"download=18446744073709551615; upload=2", 1, std::nullopt, std::nullopt},
      {"download=18446744073709551616", UINT64_MAX, std::nullopt, std::nullopt},
      {" ; ", 0, std::nullopt, std::nullopt},
      {"Total=5; download", 0, std::nullopt, std::nullopt},
      {"\xC3\xA9", std::nullopt, std::nullopt, std::nullopt},
      // Beyond a double's range: the magnitude, not the spelling, decides.
      {"download=0." + std::string(400, '0') + "1; total=1" + std::string(340, '0') + "e-10", 0,
       UINT64_MAX, std::nullopt},
      {"total=1e400x; expire=-1e-400", 0, std::nullopt, std::nullopt},
  };
  HttpServer server([&](const Request& request) {
    // The request path carries the index of the case, so one server can answer them all.
    const auto& c = cases.at(std::stoul(request.target.substr(1)));
    return body_reply(kLink, {{"Subscription-Userinfo", c.header}});
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto sub = download(server.url("/" + std::to_string(i)));
    ASSERT_TRUE(sub) << sub.error();
    EXPECT_EQ(sub->used, cases[i].used) << cases[i].header;
    EXPECT_EQ(sub->total, cases[i].total) << cases[i].header;
    EXPECT_EQ(sub->expire, cases[i].expire) << cases[i].header;
  }
}

TEST_F(Download, TitleAndLinkHeaders) {
  struct Case {
    std::string title;
    std::optional<std::string> expected;
  };
  // Text after the lower-case "base64:" must be padded base64 of non-empty UTF-8: "ab" encodes to
  // "YWI=", and without the "=" there is no title. "Base64:" in another case is not the prefix, so
  // that title is kept literally.
  std::vector<Case> cases = {
      {"Plain title", "Plain title"},
      {"base64: " + base64_encode("Моя подписка") + " ", "Моя подписка"},
      {"base64:" + base64_encode("ab", Base64Alphabet::standard, false), std::nullopt},
      {"base64:" + base64_encode("\xFF"), std::nullopt},
      {"base64:", std::nullopt},
      {"Base64:abc", "Base64:abc"},
      {"Caf\xC3\xA9", std::nullopt},
  };
  HttpServer server([&](const Request& request) {
    return body_reply(kLink,
                      {{"profile-title", cases.at(std::stoul(request.target.substr(1))).title},
                       {"support-url", " https://t.me/help "},
                       {"profile-web-page-url", "https://s.test/me"}});
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto sub = download(server.url("/" + std::to_string(i)));
    ASSERT_TRUE(sub) << sub.error();
    EXPECT_EQ(sub->title, cases[i].expected) << cases[i].title;
    EXPECT_EQ(sub->support_url, "https://t.me/help");
    EXPECT_EQ(sub->web_page_url, "https://s.test/me");
    // Without a usage header the value stays unset; it does not become 0.
    EXPECT_EQ(sub->used, std::nullopt);
  }
}

TEST_F(Download, RefusedPortIsUnreachable) {
  std::string url;
  {
    // The server only lends its port: it is destroyed at the end of the block, so the address is
    // well formed but nobody listens there.
    HttpServer closed;
    url = closed.url();
  }
  EXPECT_EQ(download(url).error(), "sub_unreachable");
}

// The redirect's status is no answer of the subscription: the target could not be reached.
TEST_F(Download, RedirectToARefusedPortIsUnreachable) {
  std::string target;
  {
    HttpServer closed;
    target = closed.url("/sub");
  }
  HttpServer server([&](const Request&) {
    Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", target}};
    return reply;
  });
  EXPECT_EQ(download(server.url()).error(), "sub_unreachable");
  // The redirecting server was asked once; the failure behind it does not start the download over.
  EXPECT_EQ(server.request_count(), 1);
}

// Both wait out the 20 s time-out, side by side.
TEST_F(Download, SilentServersTimeOut) {
  HttpServer silent({}, HttpServer::Mode::silent);
  HttpServer silent_after_a_status([](const Request&) {
    // The blank line that ends the head never comes and the connection stays open. The 404 was
    // already sent, yet the result must be a time-out and not sub_not_found.
    return Reply{.raw = "HTTP/1.1 404 Not Found\r\nprofile-title: t\r\n", .hang_after = true};
  });
  // The async policy forces separate threads. A deferred call would only start at get(), and the
  // two waits would add up.
  auto first = std::async(std::launch::async, [&] { return download(silent.url()); });
  auto second =
      std::async(std::launch::async, [&] { return download(silent_after_a_status.url()); });
  EXPECT_EQ(first.get().error(), "sub_unreachable");
  EXPECT_EQ(second.get().error(), "sub_unreachable");
}

TEST_F(Download, AnAnswerCutOffInItsHeadIsNoSubscription) {
  HttpServer server([](const Request&) {
    // Here the connection ends instead of hanging, so the error is the client's own text at once.
    // The 200 and the complete header lines do not count without the end of the head.
    return Reply{.raw =
                     "HTTP/1.1 200 OK\r\nprofile-title: t\r\n"
                     "subscription-userinfo: upload=1; download=2\r\n"};
  });
  const auto sub = download(server.url());
  ASSERT_FALSE(sub);
  EXPECT_FALSE(sub.error().empty());
  EXPECT_FALSE(sub.error().starts_with("sub_")) << sub.error();
}

TEST_F(Download, OtherStatusesWithALocationAreAnswers) {
  for (const int status : {300, 304, 305, 306}) {
    HttpServer server([&](const Request& request) {
      // Following the location would reach a valid subscription, so a wrongly followed status
      // shows up as success and as a second request.
      if (request.target == "/moved") return body_reply(kLink);
      Reply reply;
      reply.status = status;
      reply.headers = {{"Location", "/moved"}};
      return reply;
    });
    EXPECT_EQ(download(server.url()).error(), "sub_http_" + std::to_string(status));
    EXPECT_EQ(server.request_count(), 1) << status;
  }
}

TEST_F(Download, GoesThroughAnExplicitProxy) {
  HttpServer server([](const Request&) { return body_reply(kLink); });
  test::ForwardProxy proxy;
  auto sub = download(server.url("/via"), proxy.url());
  ASSERT_TRUE(sub) << sub.error();
  ASSERT_EQ(proxy.request_count(), 1);
  // A plain HTTP request through a proxy names the full address in its target, not just the path.
  EXPECT_EQ(proxy.requests()[0].target, server.url("/via"));
  EXPECT_EQ(server.request_count(), 1);
  // Only what the request is meant to carry reaches the proxy: no Proxy-Connection of its own.
  EXPECT_EQ(proxy.requests()[0].headers, subscription_headers(server.port()));
}

TEST_F(Download, IgnoresAnInvalidProxyAddress) {
  HttpServer server([](const Request&) { return body_reply(kLink); });
  EXPECT_TRUE(download(server.url(), "not a proxy"));
  EXPECT_TRUE(download(server.url(), "ftp://127.0.0.1:1"));
  // Both unusable proxies, one unparsable and one with an unsupported scheme, are dropped, and the
  // requests reach the server directly.
  EXPECT_EQ(server.request_count(), 2);
}

}  // namespace
}  // namespace korvenal
