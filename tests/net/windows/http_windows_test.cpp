// The client on WinHTTP: the headers it sends, the user's proxy settings as the Internet
// Options keep them (in Wine's real registry), and redirect targets that fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

#include <string>

#include "http_server/forward_proxy.h"
#include "http_server/http_server.h"
#include "http_test_kit.h"
#include "net/http.h"

namespace korvenal {
namespace {

using test::ForwardProxy;
using test::HttpServer;
using test::Reply;

// The caller's headers go out in their order, after the ones WinHTTP writes itself.
TEST_F(Http, SendsRequestHeadersInTheGivenOrder) {
  HttpServer server;
  HttpRequest request = get(server.url("/sub?x=1"));
  request.user_agent = "Agent/1.0 (Test)";
  request.headers = {{"x-hwid", "abc"}, {"x-device-os", "Windows"}, {"accept-language", "ru"}};
  ASSERT_TRUE(fetch(request));

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/sub?x=1");
  EXPECT_EQ(test::header_of(seen.headers, "user-agent"), "Agent/1.0 (Test)");
  EXPECT_EQ(test::header_of(seen.headers, "host"), "127.0.0.1:" + std::to_string(server.port()));
  std::vector<std::string> ours;
  // WinHTTP adds headers of its own, so just the request's are picked out and compared in order.
  // The match is case-sensitive: the names must arrive in lower case, as given.
  for (const auto& [name, value] : seen.headers) {
    if (name.starts_with("x-") || name == "accept-language") ours.push_back(name + "=" + value);
  }
  EXPECT_THAT(ours,
              ::testing::ElementsAre("x-hwid=abc", "x-device-os=Windows", "accept-language=ru"));
  EXPECT_FALSE(test::header_of(seen.headers, "cookie"));
}

// get() sets no user_agent, and the header must then be missing, not filled with a default.
TEST_F(Http, SendsNoUserAgentWhenNoneIsGiven) {
  HttpServer server;
  ASSERT_TRUE(fetch(get(server.url())));
  EXPECT_FALSE(test::header_of(server.requests().at(0).headers, "user-agent"));
}

// The 302 arrives, then the connection to its target is refused. The error must describe that
// second hop: kind connection, status 0 and not 302.
TEST_F(Http, AFailingRedirectTargetLeavesNoStatus) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  HttpServer redirecting([&](const test::Request&) {
    return Reply{.status = 302, .headers = {{"Location", refused}}};
  });
  const auto response = fetch(get(redirecting.url()));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::connection);
  EXPECT_EQ(response.error().status, 0);
}

// The current user's proxy settings, set as the Internet Options set them and put back after.
class SystemProxy {
 public:
  explicit SystemProxy(const std::string& server) {
    INTERNET_PER_CONN_OPTIONW options[2] = {};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
    // Widens byte by byte, which is right for ASCII names only. pszValue points into this string,
    // so it has to live until set() returns.
    std::wstring wide(server.begin(), server.end());
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = wide.data();
    set(options, 2);
  }
  ~SystemProxy() {
    INTERNET_PER_CONN_OPTIONW direct = {};
    direct.dwOption = INTERNET_PER_CONN_FLAGS;
    direct.Value.dwValue = PROXY_TYPE_DIRECT;
    set(&direct, 1);
  }
  // A copy's destructor would switch the user to direct connections while the first object still
  // counts on the proxy.
  SystemProxy(const SystemProxy&) = delete;
  SystemProxy& operator=(const SystemProxy&) = delete;

 private:
  // A function of its own because ASSERT_TRUE returns from the enclosing function, which
  // GoogleTest does not allow in a constructor or destructor. With no connection named in the
  // list, the options apply to the default LAN settings.
  static void set(INTERNET_PER_CONN_OPTIONW* options, DWORD count) {
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof list;
    list.dwOptionCount = count;
    list.pOptions = options;
    ASSERT_TRUE(
        InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof list));
    // Tells the system that the stored settings have changed, so that they are read again.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
  }
};

// settings is declared after both proxies and so destroyed before them: the user is on direct
// connections again before the proxy named there goes away.
TEST_F(Http, SystemChoiceFollowsTheUsersProxySettingsAndOtherChoicesIgnoreThem) {
  HttpServer server;
  ForwardProxy system;
  ForwardProxy chosen;
  // Named as ForwardProxy names itself, not like the server.
  const SystemProxy settings("localhost:" + std::to_string(system.port()));
  struct Case {
    const char* name;
    HttpProxy choice;
    int through_system;
    int through_chosen;
  };
  const Case cases[] = {{"system", HttpProxy::system(), 1, 0},
                        {"none", HttpProxy::none(), 0, 0},
                        {"explicit", HttpProxy::via(chosen.url()), 0, 1}};
  // Each row gives how much each proxy's count must grow: system adds 1 to the first, none adds
  // nothing, explicit adds 1 to the second alone.
  for (const auto& [name, choice, through_system, through_chosen] : cases) {
    const int system_before = system.request_count();
    const int chosen_before = chosen.request_count();
    HttpRequest request = get(server.url("/sub?a=b"));
    request.proxy = choice;
    const auto response = fetch(request);
    ASSERT_TRUE(response) << name << ": " << response.error().text;
    EXPECT_EQ(system.request_count() - system_before, through_system) << name;
    EXPECT_EQ(chosen.request_count() - chosen_before, through_chosen) << name;
  }
  ASSERT_EQ(chosen.request_count(), 1);
  EXPECT_EQ(chosen.requests()[0].target, server.url("/sub?a=b"));
  // Both proxies forward what they get, so all three requests end at the server.
  EXPECT_EQ(server.request_count(), 3);
}

// The SOCKS address must fail the request and not be dropped in favour of a direct connection,
// which the zero connection count shows.
TEST_F(Http, RefusesAProxyWinHttpCannotSpeakTo) {
  HttpServer server;
  HttpRequest request = get(server.url());
  request.proxy = HttpProxy::via("socks5://127.0.0.1:1080");
  const auto response = fetch(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::other);
  EXPECT_EQ(server.connection_count(), 0);
}

}  // namespace
}  // namespace korvenal
