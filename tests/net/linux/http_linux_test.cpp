// The client on libcurl: the library's own request headers, the proxy variables, and
// certificates (the untrusted test server needs OpenSSL).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "http_server/forward_proxy.h"
#include "http_server/http_server.h"
#include "http_server/tls_server.h"
#include "http_test_kit.h"
#include "net/http.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using test::ForwardProxy;
using test::HttpServer;
using test::Reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// ElementsAre compares the whole list, so a header the library adds, drops or moves fails the
// test. Host, User-Agent and Accept come first, then the three of the request in their order.
TEST_F(Http, SendsRequestHeadersInTheGivenOrderAfterTheLibraryOnes) {
  HttpServer server;
  HttpRequest request = get(server.url("/sub?x=1"));
  request.user_agent = "Agent/1.0 (Test)";
  request.headers = {{"x-hwid", "abc"}, {"x-device-os", "Linux"}, {"accept-language", "ru"}};
  ASSERT_TRUE(fetch(request));

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/sub?x=1");
  EXPECT_THAT(seen.headers,
              ElementsAre(Pair("Host", "127.0.0.1:" + std::to_string(server.port())),
                          Pair("User-Agent", "Agent/1.0 (Test)"), Pair("Accept", "*/*"),
                          Pair("x-hwid", "abc"), Pair("x-device-os", "Linux"),
                          Pair("accept-language", "ru")));
}

TEST_F(Http, ExplicitProxyCarriesPlainHttpAsAbsoluteUri) {
  HttpServer server([](const test::Request&) { return Reply{.body = "via proxy"}; });
  ForwardProxy proxy;
  ForwardProxy environment_proxy;
  // Set after SetUp has cleared the variable, so TearDown puts the machine's own value back.
  setenv("http_proxy", environment_proxy.url().c_str(), 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);  // must not send it around the explicit proxy

  HttpRequest request = get(server.url("/sub?a=b"));
  request.proxy = HttpProxy::via(proxy.url());
  const auto response = fetch(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, "via proxy");

  ASSERT_EQ(proxy.request_count(), 1);
  EXPECT_EQ(proxy.requests()[0].method, "GET");
  // The proxy gets the full URL as its target, while the server behind it sees just the path and
  // query, /sub?a=b.
  EXPECT_EQ(proxy.requests()[0].target, server.url("/sub?a=b"));
  EXPECT_EQ(server.requests().at(0).target, "/sub?a=b");
  EXPECT_EQ(environment_proxy.request_count(), 0);
}

// The loop runs once directly and once through the proxy. Both rounds reach the server, hence two
// connections, but the client gives up on the certificate before a handshake completes, hence none
// counted. Only the second round adds a request to the proxy.
TEST_F(Http, RefusesAnUntrustedCertificateDirectlyAndThroughATunnel) {
  test::UntrustedTlsServer server;
  ForwardProxy proxy;
  for (const HttpProxy& choice : {HttpProxy::none(), HttpProxy::via(proxy.url())}) {
    HttpRequest request = get(server.url());
    request.proxy = choice;
    const auto response = fetch(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpErrorKind::other);
    EXPECT_THAT(response.error().text, HasSubstr("certificate"));
  }
  EXPECT_EQ(server.connection_count(), 2);
  EXPECT_EQ(server.handshake_count(), 0);
  EXPECT_EQ(proxy.request_count(), 1);
}

// Each target fails after the 302 has arrived: the first on its certificate, the second on a
// refused connection. The status must be 0 and not the 302 of the hop before.
TEST_F(Http, AFailingRedirectTargetLeavesNoStatus) {
  test::UntrustedTlsServer untrusted;
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  for (const std::string& target : {untrusted.url(), refused}) {
    // The handler holds target by reference, which works as this server is gone before the loop
    // moves to the next target.
    HttpServer redirecting([&](const test::Request&) {
      return Reply{.status = 302, .headers = {{"Location", target}}};
    });
    const auto response = fetch(get(redirecting.url()));
    ASSERT_FALSE(response) << target;
    EXPECT_EQ(response.error().status, 0) << target;
  }
}

TEST_F(Http, SystemChoiceFollowsTheEnvironmentAndNoneIgnoresIt) {
  HttpServer server;
  ForwardProxy proxy;
  setenv("http_proxy", proxy.url().c_str(), 1);
  struct Case {
    const char* name;
    HttpProxy choice;
    int through_proxy;
  };
  const Case cases[] = {{"system", HttpProxy::system(), 1}, {"none", HttpProxy::none(), 0}};
  for (const auto& [name, choice, through_proxy] : cases) {
    // The proxy is shared by the cases, so each one is judged by the growth of the count: 0 to 1
    // for system, 1 to 1 for none.
    const int before = proxy.request_count();
    HttpRequest request = get(server.url());
    request.proxy = choice;
    const auto response = fetch(request);
    ASSERT_TRUE(response) << name << ": " << response.error().text;
    EXPECT_EQ(proxy.request_count() - before, through_proxy) << name;
  }
  // The proxy passes its request on, so the server sees both.
  EXPECT_EQ(server.request_count(), 2);
}

}  // namespace
}  // namespace korvenal
