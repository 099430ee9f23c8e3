// The client's behaviour on both platforms, against loopback peers.
#include "net/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "http_server/forward_proxy.h"
#include "http_server/http_server.h"
#include "http_test_kit.h"
#include "util/text.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using test::ForwardProxy;
using test::HttpServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Both rounds share one server, so the newest entry in its request list is the one to check. The
// first posts two bytes and names no content type, the second posts 4096 bytes as JSON. The client
// may add neither a type the caller did not give nor an Expect field, which some clients send
// ahead of larger bodies.
TEST_F(Http, PostsTheBodyAsGivenWithoutAddedContentTypeOrExpect) {
  HttpServer server;
  const std::string large(4096, 'j');
  for (const auto& [content_type, body] :
       {std::pair<std::string, std::string>{"", "{}"}, {"application/json", large}}) {
    HttpRequest request = get(server.url());
    request.method = "POST";
    request.body = body;
    if (!content_type.empty()) request.headers = {{"content-type", content_type}};
    ASSERT_TRUE(fetch(request));
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(test::header_of(seen.headers, "content-type").value_or(""), content_type);
    EXPECT_FALSE(test::header_of(seen.headers, "expect"));
  }
}

// Any media type unless the caller names its own, which then goes in the caller's order.
TEST_F(Http, SendsOneAcceptFieldTheDefaultOrTheCallersOwn) {
  HttpServer server;
  struct Case {
    HttpHeaders given;
    std::vector<std::string> sent;  // the Accept and the caller's fields, as name=value
  };
  const std::vector<Case> cases = {
      {{{"x-hwid", "abc"}, {"accept-language", "ru"}},
       {"accept=*/*", "x-hwid=abc", "accept-language=ru"}},
      {{{"x-hwid", "abc"}, {"Accept", "application/json"}, {"accept-language", "ru"}},
       {"x-hwid=abc", "accept=application/json", "accept-language=ru"}},
  };
  for (const auto& c : cases) {
    HttpRequest request = get(server.url());
    request.headers = c.given;
    ASSERT_TRUE(fetch(request));
    const auto seen = server.requests().back();
    std::vector<std::string> sent;
    // Fields the client adds by itself, such as Host, are left out, but every Accept is kept. A
    // default sent next to the caller's own would make the list one longer and fail the
    // comparison. Lower-casing the names keeps their spelling on the wire out of the test.
    for (const auto& [name, value] : seen.headers) {
      const std::string lower = ascii_lower(name);
      if (lower == "accept" || find_header(c.given, lower)) sent.push_back(lower + "=" + value);
    }
    EXPECT_EQ(sent, c.sent);
  }
}

// The reply has what a plain map of headers would lose or blur: a name repeated in another
// spelling, padding round a value, and an empty value. Content-Length is not in the handler's
// list; the test server adds it last, 5 for "hello".
TEST_F(Http, KeepsResponseHeadersInOrderWithRepeatsAndTheReasonAsSent) {
  HttpServer server([](const test::Request&) {
    return Reply{.status = 201,
                 .reason = "Made It",
                 .headers = {{"Set-Cookie", "a=1"},
                             {"X-Other", "  padded  "},
                             {"set-cookie", "sid=tok; Path=/"},
                             {"Empty", ""}},
                 .body = "hello"};
  });
  const auto response = fetch(get(server.url()));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->reason, "Made It");
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(response->final_url, server.url());
  EXPECT_THAT(response->headers,
              ElementsAre(HttpHeader{"Set-Cookie", "a=1"}, HttpHeader{"X-Other", "padded"},
                          HttpHeader{"set-cookie", "sid=tok; Path=/"}, HttpHeader{"Empty", ""},
                          HttpHeader{"Content-Length", "5"}));
  // Looking up a single name ignores case and gives the first match, while header_values gives
  // both cookies in the order sent. An absent name gives nullopt, not an empty string.
  EXPECT_EQ(response->header("SET-COOKIE"), "a=1");
  EXPECT_EQ(response->header("missing"), std::nullopt);
  EXPECT_THAT(header_values(response->headers, "set-cookie"),
              ElementsAre("a=1", "sid=tok; Path=/"));
}

TEST_F(Http, NoContentGivesAnEmptyBody) {
  HttpServer server([](const test::Request&) { return Reply{.status = 204}; });
  const auto response = fetch(get(server.url()));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 204);
  EXPECT_EQ(response->reason, "No Content");
  EXPECT_TRUE(response->body.empty());
}

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" answers.
Reply hops(const test::Request& request) {
  // Cuts off the five characters of "/hop/", so "/hop/3" gives 3 and a redirect to "/hop/2".
  // Without a number there std::stoi throws, so a test must start at a numbered hop.
  const int left = std::stoi(request.target.substr(5));
  if (left == 0) return Reply{.body = "arrived"};
  return Reply{.status = 302, .headers = {{"Location", "/hop/" + std::to_string(left - 1)}}};
}

TEST_F(Http, FollowsUpToTenRedirects) {
  // The second round sits exactly on the limit, which must still succeed. Getting from "/hop/3" to
  // "/hop/0" takes three redirects and four requests, hence the one added to the count below.
  for (int redirects : {3, kMaxRedirects}) {
    HttpServer server(hops);
    const auto response = fetch(get(server.url("/hop/" + std::to_string(redirects))));
    ASSERT_TRUE(response) << redirects << ": " << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "arrived");
    EXPECT_EQ(response->final_url, server.url("/hop/0"));
    EXPECT_FALSE(response->header("location"));  // the redirects' own headers are gone
    EXPECT_EQ(server.request_count(), redirects + 1);
  }
}

// The server redirects to itself for ever, so the client's own limit has to end the chain.
// Redirects up to the limit are followed; the answer after them is one more 301, which is not. Its
// status goes into the error, and it accounts for the extra request in the count.
TEST_F(Http, FailsPastTenRedirectsWithTheLastStatus) {
  HttpServer server([](const test::Request&) {
    return Reply{.status = 301, .headers = {{"Location", "/again"}}};
  });
  const auto response = fetch(get(server.url("/again")));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::other);
  EXPECT_EQ(response.error().status, 301);
  EXPECT_THAT(response.error().text, HasSubstr("redirect"));
  EXPECT_EQ(server.request_count(), kMaxRedirects + 1);
}

TEST_F(Http, RefusesSchemesOtherThanHttp) {
  HttpServer server([](const test::Request&) {
    return Reply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}};
  });
  for (const std::string& url : {std::string("file:///etc/passwd"), server.url()}) {
    const auto response = fetch(get(url));
    ASSERT_FALSE(response) << url;
    EXPECT_EQ(response.error().kind, HttpErrorKind::other) << url;
  }
}

TEST_F(Http, RefusesLineBreaksInRequestFieldsBeforeSending) {
  HttpServer server;
  HttpRequest base = get(server.url());
  std::vector<HttpRequest> requests(4, base);
  requests[0].headers = {{"cookie", "sid=a\r\nx-injected: 1"}};
  requests[1].headers = {{"x-name\n", "v"}};
  // The length is given because a string built from the literal alone would stop at the null and
  // leave a valid "agent". Five letters and the null make six.
  requests[2].user_agent = std::string("agent\0", 6);
  requests[3].method = "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET";
  for (const auto& request : requests) {
    const auto response = fetch(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpErrorKind::other);
  }
  // No connection at all shows that the fields are checked before the client connects, not merely
  // before it writes the request.
  EXPECT_EQ(server.connection_count(), 0);
}

struct SlowCase {
  const char* name;
  Reply reply;
  int status_seen;  // the error's status: 0 before the head arrived
};

TEST_F(Http, TimesOutOnAPeerThatStalls) {
  // The second reply promises ten body bytes, sends three and keeps the connection open, so
  // neither the length nor a close can end the wait. Its head was complete, which is why that
  // error carries 200 and the first one 0.
  const SlowCase cases[] = {
      {"head delayed", Reply{.delay = 30s}, 0},
      {"body stalls",
       Reply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", .hang_after = true}, 200},
  };
  for (const auto& [name, reply, status_seen] : cases) {
    HttpServer server([&](const test::Request&) { return reply; });
    HttpRequest request = get(server.url());
    request.timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    const auto response = fetch(request);
    ASSERT_FALSE(response) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << name;
    EXPECT_EQ(response.error().kind, HttpErrorKind::timeout) << name;
    EXPECT_EQ(response.error().status, status_seen) << name;
    EXPECT_FALSE(response.error().text.empty()) << name;
  }
}

// The reply leaves the transfer without data for longer than the stall time-out; the total
// time-out only keeps a broken stall watch from hanging the test.
void expect_stall_ends_transfer(const SlowCase& slow) {
  const auto& [name, reply, status_seen] = slow;
  HttpServer server([&](const test::Request&) { return reply; });
  HttpRequest request = get(server.url());
  request.timeout = 5s;
  request.stall_timeout = 300ms;
  const auto response = fetch(request);
  ASSERT_FALSE(response) << name;
  EXPECT_EQ(response.error().kind, HttpErrorKind::timeout) << name;
  // The stall limit and the total one end in the same kind of error, so the text is what shows
  // that the 300 ms limit fired and not the five-second one.
  EXPECT_EQ(response.error().text, "no data received for 300 milliseconds") << name;
  EXPECT_EQ(response.error().status, status_seen) << name;
  // Giving up must also close the connection. The server notices that in its own time, so the
  // count is polled instead of read once.
  if (reply.hang_after) {
    EXPECT_TRUE(eventually([&] { return server.peer_closed_count() == 1; })) << name;
  }
}

TEST_F(Http, TheStallTimeOutEndsATransferThatReceivesNothingForThatLong) {
  const SlowCase cases[] = {
      {"no head at all", Reply{.delay = 60s}, 0},
      {"silent inside the body",
       Reply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", .hang_after = true}, 200},
  };
  for (const auto& slow : cases) expect_stall_ends_transfer(slow);
}

TEST_F(Http, TheStallTimeOutEndsAnAnswerSilentInsideItsHead) {
  // The status line has arrived here, but not the blank line that ends the head, so the status
  // expected is 0 and not 200.
  expect_stall_ends_transfer({"silent inside the head",
                              Reply{.raw = "HTTP/1.1 200 OK\r\nX-A: b\r\n", .hang_after = true},
                              0});
}

// Each arrival starts the stall time-out afresh, so it limits the silences, not the whole.
TEST_F(Http, APeerThatKeepsSendingOutlastsTheStallTimeOut) {
  // Two silences of 1600 ms add up to 3200 ms, more than the stall limit of three seconds, though
  // neither reaches it alone. A limit counted from the start of the request would cut this answer
  // off. The total of ten seconds set by get leaves room for both.
  HttpServer server([](const test::Request&) {
    return Reply{.body = "late but whole", .delay = 1600ms, .body_delay = 1600ms};
  });
  HttpRequest request = get(server.url());
  request.stall_timeout = 3s;
  const auto response = fetch(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, "late but whole");
}

TEST_F(Http, TimesOutOnASilentServer) {
  HttpServer server({}, HttpServer::Mode::silent);
  HttpRequest request = get(server.url());
  request.timeout = 1s;
  const auto started = std::chrono::steady_clock::now();
  const auto response = fetch(request);
  ASSERT_FALSE(response);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(response.error().kind, HttpErrorKind::timeout);
  EXPECT_EQ(server.connection_count(), 1);
}

TEST_F(Http, ConnectTimeOutFiresBeforeTheTotalOne) {
  test::FullBacklog listener;
  HttpRequest request = get(listener.url());
  request.timeout = 30s;
  request.connect_timeout = 1s;
  const auto started = std::chrono::steady_clock::now();
  const auto response = fetch(request);
  ASSERT_FALSE(response);
  // Both limits give the same kind of error, so the elapsed time tells them apart: under five
  // seconds fits the connect limit of one second, not the total of 30.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(response.error().kind, HttpErrorKind::timeout);
  EXPECT_EQ(response.error().status, 0);
}

TEST_F(Http, ClassifiesConnectionFailures) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  HttpServer server;
  // Names under .invalid are reserved and do not resolve, so no real host is involved. This server
  // is separate from the one above because it does receive a request, the one it redirects, which
  // must not enter the count at the end.
  HttpServer redirecting([](const test::Request&) {
    return Reply{.status = 302, .headers = {{"Location", "http://moved.invalid/sub"}}};
  });
  struct Case {
    const char* name;
    std::string url;
    HttpProxy proxy;
  };
  const Case cases[] = {
      {"refused port", refused, HttpProxy::none()},
      {"reserved name", "http://subscription.example.invalid/sub", HttpProxy::none()},
      {"reserved name, upper case, trailing dot", "https://HOST.INVALID./", HttpProxy::none()},
      {"redirect to a reserved name", redirecting.url(), HttpProxy::none()},
      {"proxy refused", server.url(), HttpProxy::via(refused)},
      {"proxy under a reserved name", server.url(), HttpProxy::via("http://proxy.invalid:3128")},
  };
  for (const auto& [name, url, proxy] : cases) {
    HttpRequest request = get(url);
    request.proxy = proxy;
    const auto started = std::chrono::steady_clock::now();
    const auto response = fetch(request);
    ASSERT_FALSE(response) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << name;
    EXPECT_EQ(response.error().kind, HttpErrorKind::connection) << name;
    EXPECT_FALSE(response.error().text.empty()) << name;
  }
  // This server is the destination in the two proxy cases. A request reaching it would mean that
  // the client went round its failed proxy and connected directly.
  EXPECT_EQ(server.request_count(), 0);
}

TEST_F(Http, APeerThatClosesAtOnceIsAnOtherFailure) {
  HttpServer server({}, HttpServer::Mode::close);
  const auto response = fetch(get(server.url()));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::other);
  EXPECT_FALSE(response.error().text.empty());
}

// A body that the close cuts off must never pass for a whole one.
void expect_cut_off_body_fails(const char* name, const char* raw) {
  HttpServer server([&](const test::Request&) { return Reply{.raw = raw}; });
  const auto response = fetch(get(server.url()));
  ASSERT_FALSE(response) << name << ": " << response->body;
  EXPECT_EQ(response.error().kind, HttpErrorKind::other) << name;
  EXPECT_EQ(response.error().status, 200) << name;
  EXPECT_FALSE(response.error().text.empty()) << name;
}

TEST_F(Http, ABodyShortOfItsLengthIsAFailureWithItsStatus) {
  expect_cut_off_body_fails("short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  expect_cut_off_body_fails("empty", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
}

// Its Content-Length is the body a GET would have had.
TEST_F(Http, AnAnswerToHeadHasNoBodyWhateverItsLength) {
  HttpServer server([](const test::Request&) { return Reply{.body = "hello"}; });
  HttpRequest request = get(server.url());
  request.method = "HEAD";
  const auto response = fetch(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("content-length"), "5");
  EXPECT_TRUE(response->body.empty());
}

TEST_F(Http, AChunkedBodyCutOffIsAFailureWithItsStatus) {
  const char* prefix = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunk announces five bytes and holds two when the connection closes. The temporary string
  // behind c_str lives until the whole call is over, so it outlasts the server inside the helper.
  expect_cut_off_body_fails("inside a chunk", (std::string(prefix) + "5\r\nab").c_str());
  // This chunk is whole; what is missing is the zero-sized chunk that ends the body. Data that
  // happens to stop at the end of a chunk must still count as cut off.
  expect_cut_off_body_fails("before the last chunk", (std::string(prefix) + "2\r\nab\r\n").c_str());
}

TEST_F(Http, CapsTheBody) {
  HttpServer server([](const test::Request&) { return Reply{.body = std::string(1000, 'b')}; });
  HttpRequest request = get(server.url());
  // The limit is inclusive: a body of 1000 bytes passes under 1000 and fails under 999. The
  // failure still carries 200, as the head had arrived by then.
  request.max_body_bytes = 1000;
  EXPECT_TRUE(fetch(request));

  request.max_body_bytes = 999;
  const auto response = fetch(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::other);
  EXPECT_EQ(response.error().status, 200);
  EXPECT_EQ(response.error().text, "response body larger than 999 bytes");
}

TEST_F(Http, ExplicitProxyTunnelsHttps) {
  HttpServer server;  // plain HTTP: the TLS handshake inside the tunnel fails, the tunnel does not
  ForwardProxy proxy;
  HttpRequest request = get("https://127.0.0.1:" + std::to_string(server.port()) + "/");
  request.proxy = HttpProxy::via(proxy.url());
  const auto response = fetch(request);
  ASSERT_FALSE(response);
  // The tunnel stood and the handshake inside it failed, so the kind is other. A tunnel that the
  // proxy cannot open gives connection instead, which a later test checks.
  EXPECT_EQ(response.error().kind, HttpErrorKind::other);
  ASSERT_EQ(proxy.request_count(), 1);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(server.connection_count(), 1);
  EXPECT_EQ(server.request_count(), 0);
}

TEST_F(Http, AnInterimAnswerAloneLeavesNoStatus) {
  HttpServer server(
      [](const test::Request&) { return Reply{.raw = "HTTP/1.1 100 Continue\r\n\r\n"}; });
  const auto response = fetch(get(server.url()));
  ASSERT_FALSE(response);
  // A 1xx answer only announces that a final one will follow. None does, so the 100 must not be
  // reported as the outcome.
  EXPECT_EQ(response.error().status, 0);
}

TEST_F(Http, AProxyRefusingTheTunnelIsAConnectionFailure) {
  ForwardProxy proxy;  // answers 502 when it cannot reach the destination
  HttpRequest request = get("https://127.0.0.1:" + std::to_string(closed_port()) + "/");
  request.proxy = HttpProxy::via(proxy.url());
  const auto response = fetch(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::connection);
  // The 502 is the proxy's word about the tunnel, not an answer from the destination, so it must
  // not appear as the status.
  EXPECT_EQ(response.error().status, 0);
  EXPECT_EQ(proxy.request_count(), 1);
}

TEST_F(Http, AnAnswerCutOffInsideItsHeaderBlockIsAFailure) {
  struct Case {
    const char* name;
    Reply reply;
    HttpErrorKind kind;
  };
  const Case cases[] = {
      {"closed after some headers",
       Reply{.raw = "HTTP/1.1 200 OK\r\nprofile-title: t\r\nsubscription-userinfo: upload=1\r\n"},
       HttpErrorKind::other},
      {"closed after the status line", Reply{.raw = "HTTP/1.1 404 Not Found\r\n"},
       HttpErrorKind::other},
      {"silent after some headers",
       Reply{.raw = "HTTP/1.1 404 Not Found\r\nX-A: b\r\n", .hang_after = true},
       HttpErrorKind::timeout},
  };
  for (const auto& [name, reply, kind] : cases) {
    // With headers_only the client returns as soon as the head is complete. That mode must hold
    // out for the blank line too, and not hand over the headers seen so far as if they were all.
    for (const bool headers_only : {false, true}) {
      HttpServer server([&](const test::Request&) { return reply; });
      HttpRequest request = get(server.url());
      request.timeout = 1s;
      request.headers_only = headers_only;
      const auto response = fetch(request);
      ASSERT_FALSE(response) << name << ", headers only " << headers_only;
      EXPECT_EQ(response.error().kind, kind) << name;
      EXPECT_EQ(response.error().status, 0) << name;
      EXPECT_FALSE(response.error().text.empty()) << name;
    }
  }
}

// "/start" answers the status under test with a Location; "/target" answers "arrived".
Reply redirect_or_target(const test::Request& request, int status) {
  // Echoing the method and body shows what the redirected request carried: a PUT kept whole gives
  // "arrived:PUT:data", one turned into a GET gives "arrived:GET:".
  if (request.target == "/target")
    return Reply{.body = "arrived:" + request.method + ":" + request.body};
  return Reply{.status = status, .headers = {{"Location", "/target"}}};
}

TEST_F(Http, FollowsOnlyTheFiveRedirectStatuses) {
  for (const int status : {300, 301, 302, 303, 304, 305, 306, 307, 308}) {
    HttpServer server(
        [&](const test::Request& request) { return redirect_or_target(request, status); });
    const auto response = fetch(get(server.url("/start")));
    ASSERT_TRUE(response) << status << ": " << response.error().text;
    // True for 301, 302, 303, 307 and 308. For example, 303 passes as below 304 and 307 as above
    // 306, while 305 is neither and 300 is ruled out first.
    const bool redirect = status != 300 && (status < 304 || status > 306);
    if (redirect) {
      EXPECT_EQ(response->status, 200) << status;
      EXPECT_EQ(response->body, "arrived:GET:") << status;
      EXPECT_EQ(response->final_url, server.url("/target")) << status;
    } else {
      EXPECT_EQ(response->status, status);
      EXPECT_EQ(response->header("location"), "/target") << status;
      EXPECT_EQ(response->final_url, server.url("/start")) << status;
    }
    EXPECT_EQ(server.request_count(), redirect ? 2 : 1) << status;
  }
}

TEST_F(Http, RedirectsKeepOrChangeTheMethodAsBrowsersDo) {
  struct Case {
    int status;
    const char* method;
    const char* arrived;  // the target's answer: method and body it got
  };
  // 301 and 302 turn a POST into a GET without its body, but 302 leaves a PUT alone. 303 changes
  // the PUT as well, while 307 and 308 keep both method and body.
  const Case cases[] = {{301, "POST", "arrived:GET:"},      {302, "POST", "arrived:GET:"},
                        {303, "PUT", "arrived:GET:"},       {302, "PUT", "arrived:PUT:data"},
                        {307, "POST", "arrived:POST:data"}, {308, "PUT", "arrived:PUT:data"}};
  for (const auto& [status, method, arrived] : cases) {
    HttpServer server(
        [&](const test::Request& request) { return redirect_or_target(request, status); });
    HttpRequest request = get(server.url("/start"));
    request.method = method;
    request.body = "data";
    const auto response = fetch(request);
    ASSERT_TRUE(response) << status << " " << method << ": " << response.error().text;
    EXPECT_EQ(response->body, arrived) << status << " " << method;
  }
}

TEST_F(Http, CredentialsFollowARedirectOnlyWithinTheirOrigin) {
  HttpServer elsewhere;
  // "/stay" leads to "/here" on this same server, "/away" to the other one. Two servers listening
  // at once cannot share both address and port, so the second redirect crosses to another origin
  // although both run on this machine.
  HttpServer server([&](const test::Request& request) {
    const std::string target = request.target == "/away" ? elsewhere.url("/") : "/here";
    if (request.target == "/here") return Reply{};
    return Reply{.status = 302, .headers = {{"Location", target}}};
  });
  for (const std::string path : {"/stay", "/away"}) {
    HttpRequest request = get(server.url(path));
    request.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "sid=1"}, {"x-kept", "1"}};
    ASSERT_TRUE(fetch(request)) << path;
  }
  // This server sees "/stay", "/here" and "/away" in that order, so entry 1 is the redirected
  // request that stayed.
  const auto stayed = server.requests().at(1);
  EXPECT_EQ(stayed.target, "/here");
  EXPECT_EQ(test::header_of(stayed.headers, "authorization"), "Bearer secret");
  EXPECT_EQ(test::header_of(stayed.headers, "cookie"), "sid=1");
  const auto moved = elsewhere.requests().at(0);
  EXPECT_FALSE(test::header_of(moved.headers, "authorization"));
  EXPECT_FALSE(test::header_of(moved.headers, "cookie"));
  EXPECT_EQ(test::header_of(moved.headers, "x-kept"), "1");
}

TEST_F(Http, HeadersOnlyAnswersAtTheFinalHeadWithoutReadingTheBody) {
  const std::string stalled = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nX-Seen: yes\r\n\r\nx";
  HttpServer server([&](const test::Request& request) {
    if (request.target == "/stalled") return Reply{.raw = stalled, .hang_after = true};
    return hops(request);
  });
  for (const std::string path : {"/stalled", "/hop/2"}) {
    HttpRequest request = get(server.url(path));
    request.timeout = 5s;  // reading the stalled body would run into it
    request.headers_only = true;
    const auto response = fetch(request);
    ASSERT_TRUE(response) << path << ": " << response.error().text;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_TRUE(response->body.empty()) << path;
  }
  // "/hop/2" takes three requests, down to "/hop/0". So headers_only does not stop at the head of
  // a redirect, but goes on to the final answer.
  EXPECT_EQ(server.request_count(), 4);  // the stalled one, and a chain of two redirects
}

TEST_F(Http, ReportsEachPieceOfTheFinalBodyWithItsHeaders) {
  const std::string large(200'000, 'z');
  HttpServer server([&](const test::Request& request) {
    if (request.target == "/moved") {
      return Reply{.status = 301, .headers = {{"Location", "/large"}}, .body = "moved"};
    }
    return Reply{.headers = {{"X-Part", "final"}}, .body = large};
  });
  std::string pieces;
  int calls = 0;
  int calls_with_headers = 0;
  HttpRequest request = get(server.url("/moved"));
  // Capturing locals by reference works because fetch blocks until the response is there, so they
  // are read below only after the transfer has finished.
  request.on_body_piece = [&](std::string_view piece, const HttpHeaders& headers) {
    pieces += piece;
    ++calls;
    // The comparison adds 1 or 0. Equal counts at the end mean that the final answer's headers
    // were complete from the first piece on, and that no piece came from the redirect's own body,
    // "moved".
    calls_with_headers += find_header(headers, "x-part") == "final";
  };
  const auto response = fetch(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, large);
  EXPECT_EQ(pieces, large);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(calls_with_headers, calls);
}

TEST_F(Http, AddsNoProxyConnectionHeaderToARequestOrATunnel) {
  HttpServer server;
  ForwardProxy proxy;
  // A plain URL reaches the proxy as an ordinary request, an https one as a tunnel, so both kinds
  // of head are covered. The results are dropped because a TLS handshake with a plain HTTP server
  // has to fail; what the proxy saw is what counts.
  for (const std::string& url :
       {server.url(), "https://127.0.0.1:" + std::to_string(server.port()) + "/"}) {
    HttpRequest request = get(url);
    request.proxy = HttpProxy::via(proxy.url());
    (void)fetch(request);
  }
  const auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[1].method, "CONNECT");
  for (const auto& request : seen) {
    EXPECT_FALSE(test::header_of(request.headers, "proxy-connection")) << request.method;
  }
}

}  // namespace
}  // namespace korvenal
