/*
 * Checks the client of the service API from both ends: tables of inputs try its rules for paths,
 * cookies, origins and the end of a session, and whole requests go to test servers that play the
 * service. request() fills an ApiRequest, run() drives the coroutine and waits for its outcome,
 * and the test then looks at the returned answer or at what the server recorded. Handlers may
 * refer to locals of their test, so those locals have to be declared before the server that uses
 * them.
 */
#include "api/service_api.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "http_server/forward_proxy.h"
#include "http_server/http_server.h"

namespace korvenal {
namespace {

using test::header_of;
using test::Headers;
using test::HttpServer;
using test::Reply;
using test::Request;

// The coroutine runs on the pool's one thread while the caller blocks in get(), so a test reads as
// straight-line code. get() also rethrows what the coroutine throws, which then fails the test.
std::expected<ApiResponse, std::string> run(std::string base, ApiRequest request) {
  asio::thread_pool pool(1);
  return asio::co_spawn(pool, api_request(std::move(base), std::move(request)), asio::use_future)
      .get();
}

ApiRequest request(std::string_view method, std::string_view path) {
  return {.method = method, .path = path, .version = "0.7.6"};
}

// The path is checked twice. "/%2e%2e/admin" has no ".." as written but decodes to "/../admin" and
// is refused; an encoded "://" in a query is caught the same way. The check after decoding is the
// narrower one: "/a b" is refused for its raw blank, yet "a%20b" in a query passes although it
// decodes to a blank. One round of decoding is enough for these cases.
TEST(ApiPath, CheckedAsWrittenAndOnceDecoded) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/me", true},
      {"/", true},
      {"/auth/email/verify", true},
      {"/payment/42", true},
      {"/a.b", true},
      {"/shop?plan=year&coupon=A_1-2&note=a%20b", true},
      {"", false},
      {"me", false},
      {"/a/../b", false},
      {"/a..b", false},
      {"/x?next=http://evil", false},
      {"/a#b", false},
      {"/a b", false},
      {"/a+b", false},
      {"/a:b", false},
      {"/a@b", false},
      {"/\xd0\xb6", false},  // a Cyrillic letter
      {"/%2e%2e/admin", false},
      {"/%2E%2E", false},
      {"/.%2e/x", false},
      {"/x?next=http%3A%2F%2Fevil", false},
  };
  for (const auto& [path, valid] : cases) EXPECT_EQ(is_valid_api_path(path), valid) << path;
}

// PUT with an empty path breaks both rules and must give bad_path, which fixes the order of the
// checks. Methods are compared with their case, so "get" and "Post" are refused just as "PUT" is.
TEST(ApiChecks, PathBeforeMethodAndNothingSent) {
  HttpServer service([](const Request&) { return Reply{}; });
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"PUT", "", "bad_path"},      {"GET", "/../me", "bad_path"}, {"PUT", "/me", "bad_method"},
      {"get", "/me", "bad_method"}, {"Post", "/me", "bad_method"}, {"", "/me", "bad_method"},
  };
  for (const auto& [method, path, error] : cases) {
    EXPECT_EQ(run(service.url("/api"), request(method, path)).error(), error) << method << path;
  }
  EXPECT_EQ(service.connection_count(), 0);
}

TEST(ApiRequestShape, ClientSettings) {
  auto http = api_http_request("https://service.example/api", request("GET", "/me?x=1"));
  ASSERT_TRUE(http.has_value());
  // The path and its query are appended to the base; resolving "/me" as a relative URL would have
  // dropped "/api".
  EXPECT_EQ(http->url, "https://service.example/api/me?x=1");
  EXPECT_EQ(http->user_agent, "Korvenal-Desktop/0.7.6");
  EXPECT_EQ(http->timeout, std::chrono::seconds(20));
  EXPECT_EQ(http->connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(http->proxy.mode, HttpProxy::Mode::system);
  EXPECT_EQ(http->max_body_bytes, 4u * 1024 * 1024);

  auto proxied = request("GET", "/me");
  proxied.proxy = "http://127.0.0.1:50123";
  EXPECT_EQ(api_http_request("https://s/api", proxied)->proxy.url, "http://127.0.0.1:50123");
  // Text that is no proxy URL does not fail the request; the settings fall back to the system's
  // proxy.
  proxied.proxy = "not a proxy";
  EXPECT_EQ(api_http_request("https://s/api", proxied)->proxy.mode, HttpProxy::Mode::system);
}

TEST(ApiRequestShape, AsTheServiceReceivesIt) {
  HttpServer service([](const Request&) { return Reply{.body = "{}"}; });
  struct Case {
    std::string method;
    std::optional<nlohmann::json> body;
    std::optional<std::string> session;
    std::optional<std::string> sent_body;
    std::optional<std::string> cookie;
  };
  // The nested body arrives with its keys sorted, as nlohmann::json stores them, not in the order
  // given here. The session with a NUL is built with its length, 7, since a plain literal would
  // end at the NUL and pass as the valid session "abc".
  const std::vector<Case> cases = {
      {"GET", std::nullopt, "abc", std::nullopt, "sid=abc"},
      {"GET", nlohmann::json{{"a", 1}}, std::nullopt, std::nullopt, std::nullopt},
      {"POST", std::nullopt, "a\tb", "{}", "sid=a\tb"},
      {"POST", nlohmann::json{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}, std::nullopt,
       R"({"a":{"b":3,"y":2},"z":1})", std::nullopt},
      // A session that would add header lines is not sent at all.
      {"GET", std::nullopt, "abc\r\nx-injected: 1", std::nullopt, std::nullopt},
      {"GET", std::nullopt, "abc\ndef", std::nullopt, std::nullopt},
      {"GET", std::nullopt, std::string("abc\0def", 7), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = request(c.method, "/keys");
    r.body = c.body;
    r.session = c.session;
    ASSERT_TRUE(run(service.url("/api"), r).has_value());
    const auto sent = service.requests().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, "/api/keys");
    EXPECT_EQ(header_of(sent.headers, "user-agent"), "Korvenal-Desktop/0.7.6");
    EXPECT_EQ(header_of(sent.headers, "accept"), "*/*");
    EXPECT_EQ(header_of(sent.headers, "cookie"), c.cookie);
    EXPECT_EQ(header_of(sent.headers, "x-injected"), std::nullopt);
    if (c.sent_body) {
      EXPECT_EQ(sent.body, *c.sent_body);
      EXPECT_EQ(header_of(sent.headers, "content-type"), "application/json");
    } else {
      EXPECT_EQ(sent.body, "");
      EXPECT_EQ(header_of(sent.headers, "content-length").value_or("0"), "0");
    }
  }
}

// The name has to be exactly "sid" at the start of the line, so "SID=" and " sid=" are passed
// over. The value ends at the first ";" and is not trimmed. A value with \x01 or bytes outside
// ASCII is skipped and the search goes on, but an empty one ends it: "sid=; Expires=..." before
// "sid=later" gives none.
TEST(ApiCookies, FirstQualifyingSidValue) {
  using Cookies = std::vector<std::string_view>;
  const std::vector<std::pair<Cookies, std::optional<std::string>>> cases = {
      {{}, std::nullopt},
      {{"lang=ru; Path=/", "sid=tok123; Path=/; HttpOnly; Secure"}, "tok123"},
      {{"SID=upper", "sid=second"}, "second"},
      {{" sid=blank", "sid=second"}, "second"},
      {{"sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "sid=later"}, std::nullopt},
      {{"sid=a;b;c"}, "a"},
      {{"sid=untrimmed value "}, "untrimmed value "},
      {{"sid=tab\there"}, "tab\there"},
      {{"sid=bad\x01", "sid=good"}, "good"},
      {{"sid=\xd0\xb6", "sid=good"}, "good"},
      {{"", "sid", "sid=ok"}, "ok"},
      {{"sid="}, std::nullopt},
  };
  for (const auto& [cookies, session] : cases) {
    EXPECT_EQ(session_from_cookies(cookies), session) << (cookies.empty() ? "" : cookies[0]);
  }
}

// An error status is still an answer, so 401 and 500 have a value here, not an error. A body that
// parses as JSON is passed on parsed, other text as a JSON string, and an empty body as "".
TEST(ApiAnswers, StatusAndDataInThatOrder) {
  struct Case {
    Reply reply;
    std::string answer;
    std::optional<std::string> session;
  };
  const std::vector<Case> cases = {
      {{.status = 200, .body = R"({"z":1,"a":{"y":true,"b":null}})"},
       R"({"status":200,"data":{"a":{"b":null,"y":true},"z":1}})",
       std::nullopt},
      {{.status = 500, .body = "Internal trouble"},
       R"({"status":500,"data":"Internal trouble"})",
       std::nullopt},
      {{.status = 204}, R"({"status":204,"data":""})", std::nullopt},
      {{.status = 401, .body = "[1,2]"}, R"({"status":401,"data":[1,2]})", std::nullopt},
      {{.status = 200, .body = "bad \xff"},
       "{\"status\":200,\"data\":\"bad \xef\xbf\xbd\"}",
       std::nullopt},
      {{.status = 200,
        .headers = {{"Set-Cookie", "other=1"}, {"set-cookie", "sid=fresh; Path=/; HttpOnly"}},
        .body = "{}"},
       R"({"status":200,"data":{}})",
       "fresh"},
  };
  for (const auto& c : cases) {
    HttpServer service([&](const Request&) { return c.reply; });
    auto answer = run(service.url("/api"), request("GET", "/me"));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Comparing the text also checks the order: status comes first although "data" sorts before
    // it, while the keys inside data are sorted.
    EXPECT_EQ(api_answer(*answer).dump(), c.answer);
    EXPECT_EQ(answer->new_session, c.session);
  }
}

TEST(ApiFailures, NetworkOrTheClientsOwnText) {
  std::string closed;
  {
    // The server is destroyed at the end of this block, so its URL names a port on which it no
    // longer listens.
    HttpServer gone;
    closed = gone.url("/api");
  }
  EXPECT_EQ(run(closed, request("GET", "/me")).error(), "network");

  test::FullBacklog unanswered;
  EXPECT_EQ(run(unanswered.url("/api"), request("GET", "/me")).error(), "network");

  // A body cut short is read as empty; the answer stands.
  HttpServer cut([](const Request&) {
    // The header announces 100 bytes and 11 follow, so the incomplete JSON must not show up as
    // data.
    return Reply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":"};
  });
  const auto partial = run(cut.url("/api"), request("GET", "/me"));
  ASSERT_TRUE(partial.has_value()) << partial.error();
  EXPECT_EQ(api_answer(*partial).dump(), R"({"status":200,"data":""})");

  HttpServer garbage([](const Request&) { return Reply{.raw = "not http at all\r\n\r\n"}; });
  const auto broken = run(garbage.url("/api"), request("GET", "/me"));
  ASSERT_FALSE(broken.has_value());
  // Bytes did arrive, so the failure is not called "network"; the wording of the other text is
  // left open.
  EXPECT_NE(broken.error(), "network");
  EXPECT_FALSE(broken.error().empty());
}

// A body past the bound fails the request at the bound, also one that would never end.
TEST(ApiFailures, ABodyBeyondTheBoundIsRefused) {
  const std::string too_large = "response body larger than 4194304 bytes";
  // Two quotes and kApiMaxBodyBytes - 2 letters make a JSON text of exactly kApiMaxBodyBytes
  // bytes. Parsing takes the quotes off, hence the smaller size expected below.
  const std::string at_bound = '"' + std::string(kApiMaxBodyBytes - 2, 'a') + '"';
  const std::string beyond(kApiMaxBodyBytes + 1, ' ');
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> error;
  };
  // The last reply has no Content-Length, so only the end of the connection would end its body.
  // The size has to be checked while reading, or the error would never come.
  const std::vector<Case> cases = {
      {"at the bound", {.body = at_bound}, std::nullopt},
      {"one byte more", {.body = beyond}, too_large},
      {"without an end",
       {.raw = "HTTP/1.1 200 OK\r\n\r\n" + beyond, .hang_after = true},
       too_large},
  };
  for (const auto& c : cases) {
    HttpServer service([&](const Request&) { return c.reply; });
    auto answer = run(service.url("/api"), request("GET", "/keys"));
    if (c.error) {
      ASSERT_FALSE(answer.has_value()) << c.name;
      EXPECT_EQ(answer.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
      EXPECT_EQ(answer->data.get<std::string>().size(), kApiMaxBodyBytes - 2) << c.name;
    }
  }
}

TEST(ApiProxy, AGivenProxyCarriesTheRequest) {
  HttpServer service([](const Request&) { return Reply{.body = "{}"}; });
  test::ForwardProxy proxy;
  auto r = request("GET", "/me");
  r.proxy = proxy.url();
  ASSERT_TRUE(run(service.url("/api"), r).has_value());
  ASSERT_EQ(proxy.request_count(), 1);
  // The proxy is asked for the absolute URL, where the service itself receives only the path and
  // query.
  EXPECT_EQ(proxy.requests()[0].target, service.url("/api/me"));
}

TEST(ApiRedirects, TheCookieStaysWithTheServicesOrigin) {
  // Two servers running at once on one host need different ports, and that alone makes them two
  // origins.
  HttpServer elsewhere([](const Request&) { return Reply{.body = R"({"at":"elsewhere"})"}; });
  HttpServer service([&](const Request& r) {
    if (r.target == "/api/away")
      return Reply{.status = 302, .headers = {{"Location", elsewhere.url("/x")}}};
    if (r.target == "/api/here") return Reply{.status = 302, .headers = {{"Location", "/api/me"}}};
    return Reply{.body = R"({"at":"service"})"};
  });
  auto r = request("GET", "/away");
  r.session = "secret-sid";
  auto away = run(service.url("/api"), r);
  ASSERT_TRUE(away.has_value()) << away.error();
  EXPECT_EQ(api_answer(*away).dump(), R"({"status":200,"data":{"at":"elsewhere"}})");
  ASSERT_EQ(elsewhere.request_count(), 1);
  EXPECT_EQ(header_of(elsewhere.requests()[0].headers, "cookie"), std::nullopt);

  r.path = "/here";
  ASSERT_TRUE(run(service.url("/api"), r).has_value());
  // The service redirects "/api/here" to its own "/api/me", so the last recorded request is the
  // second hop, which has to carry the cookie again.
  EXPECT_EQ(header_of(service.requests().back().headers, "cookie"), "sid=secret-sid");
}

// Only an answer from the service's own origin brings a session: one that a redirect target
// elsewhere sets would be a session the service never gave out.
TEST(ApiRedirects, OnlyTheServicesOwnOriginSetsTheSession) {
  const Headers planting = {{"Set-Cookie", "sid=planted; Path=/"}};
  HttpServer elsewhere([&](const Request&) { return Reply{.headers = planting, .body = "{}"}; });
  HttpServer service([&](const Request& r) {
    if (r.target == "/api/away")
      return Reply{.status = 302, .headers = {{"Location", elsewhere.url("/x")}}};
    if (r.target == "/api/here") return Reply{.status = 302, .headers = {{"Location", "/api/in"}}};
    return Reply{.headers = {{"Set-Cookie", "sid=own; Path=/"}}, .body = "{}"};
  });
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/away", std::nullopt},
      {"/here", "own"},
      {"/in", "own"},
  };
  for (const auto& [path, session] : cases) {
    auto answer = run(service.url("/api"), request("GET", path));
    ASSERT_TRUE(answer.has_value()) << path << ": " << answer.error();
    EXPECT_EQ(answer->new_session, session) << path;
  }
}

// The path plays no part, an explicit 443 equals the https default, and the host is compared
// without regard to case. The host that merely begins with the service's name shows why comparing
// prefixes would not do.
TEST(ApiOrigin, SchemeHostAndPort) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"https://svc.example/api/me", "https://svc.example/api", true},
      {"https://svc.example:443/x", "https://svc.example/api", true},
      {"https://SVC.example/x", "https://svc.example/api", true},
      {"http://svc.example/api/me", "https://svc.example/api", false},
      {"https://svc.example:8443/api", "https://svc.example/api", false},
      {"https://other.example/api", "https://svc.example/api", false},
      {"https://svc.example.evil/api", "https://svc.example/api", false},
      {"", "https://svc.example/api", false},
  };
  for (const auto& [url, base, same] : cases) EXPECT_EQ(same_origin(url, base), same) << url;
}

// The exempt prefix is "/auth/" with its closing slash, so "/auth" and "/authx/" still end the
// session.
TEST(ApiSession, EndedByA401OutsideAuth) {
  EXPECT_TRUE(ends_session(401, "/me"));
  EXPECT_TRUE(ends_session(401, "/auth"));
  EXPECT_TRUE(ends_session(401, "/authx/"));
  EXPECT_FALSE(ends_session(401, "/auth/email/verify"));
  EXPECT_FALSE(ends_session(403, "/me"));
  EXPECT_FALSE(ends_session(200, "/me"));
}

}  // namespace
}  // namespace korvenal
