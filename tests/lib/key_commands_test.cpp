/*
 * Adds, refreshes and removes keys against local subscription servers and compares the answer, the
 * profile in memory and the saved file. A key is normalised first, then its server list is
 * downloaded or read from the links, and the profile changes once that has succeeded. Other tests
 * cover the download through a running core's proxy with its one direct retry, and a refresh that
 * ends after its key was replaced.
 */
#include "lib/key_commands.h"

#include <unistd.h>

#include <thread>

#include "http_server/http_server.h"
#include "lib_fixture.h"
#include "util/text.h"

namespace korvenal {
namespace {

using testing::LibTest;
using testing::SentEvent;

const std::string kLinkA = "vless://u@a.test:443?security=tls#A";
const std::string kLinkB = "vless://u@b.test:443?security=tls#B";

test::Reply body(std::string text, int status = 200) {
  test::Reply reply;
  reply.status = status;
  reply.body = std::move(text);
  return reply;
}

// Encodes every byte that is not a letter or digit, more than a URL needs, so that the decoder is
// tested on all of them. A colon is 0x3A: the high half gives "3", the low half "A", together
// "%3A".
std::string percent_encoded(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because std::isalnum may not be given a negative value and the shift below would
  // yield a wrong index.
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

class KeyCommands : public LibTest {
 protected:
  KeyCommands() { set_up(true); }

  std::expected<shell::Answer, std::string> add(const std::string& input,
                                                const std::string& source = "key") {
    return invoke("add_key", {{"input", input}, {"source", source}});
  }

  std::string profile_file() { return testing::read_file(data_dir() / "profile.json"); }

  void set_location(std::string location) {
    state().profile.with([&](Profile& profile) { profile.location = std::move(location); });
  }

  // The body is taken from served at each request, so a test can change the list between two
  // downloads.
  test::HttpServer subscription{[this](const test::Request&) { return body(served); }};
  std::string served = kLinkA + "\n" + kLinkB;
};

TEST_F(KeyCommands, EachInputKindStoresItsNormalisedKey) {
  const std::string url = subscription.url("/sub?t=1");
  struct Case {
    std::string input;
    std::string key;
  };
  // The first three rows lead to the same key: plain, percent-encoded in a query and raw in a
  // path. The last one loses its outer blanks but keeps the line break that separates the two
  // links.
  const std::vector<Case> cases = {
      {url, url},
      {"  korvenal://add?url=" + percent_encoded(url) + " \n", url},
      {"korvenal://add/" + url, url},
      {"happ://add/" + kLinkA + "+x", kLinkA + "+x"},  // a plus sign is no blank
      {" " + kLinkA + "\n" + kLinkB + " ", kLinkA + "\n" + kLinkB},
  };
  for (const auto& c : cases) {
    const auto answer = add(c.input, "account");
    ASSERT_TRUE(answer) << c.input << ": " << answer.error();
    const auto profile = state().profile.copy();
    EXPECT_EQ(profile.key, c.key) << c.input;
    EXPECT_EQ(profile.source, "account");
    ASSERT_TRUE(profile.sub);
    EXPECT_EQ(*answer, write_sub_info(*profile.sub)) << "the answer is the stored subscription";
    EXPECT_EQ(read_profile(profile_file())->key, c.key) << "saved";
  }
}

TEST_F(KeyCommands, TheLocationSurvivesOnlyWhenTheNewListHasIt) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The list holds "s0" and "s1". So "s1" stays, while "s7" and the empty text become "auto".
  for (const Case& c :
       {Case{"s1", "s1"}, Case{"s7", "auto"}, Case{"auto", "auto"}, Case{"", "auto"}}) {
    set_location(c.before);
    ASSERT_TRUE(add(subscription.url("/sub")));
    EXPECT_EQ(state().profile.copy().location, c.after) << c.before;
  }
}

TEST_F(KeyCommands, AFailedDownloadChangesNothing) {
  // Stores a good key first, so that a failure which cleared or overwrote the profile would be
  // noticed.
  ASSERT_TRUE(add(kLinkA));
  const auto before = state().profile.copy();
  const auto file = profile_file();
  test::HttpServer missing{[](const test::Request&) { return body("gone", 404); }};
  // Answers 200 with nothing in it: the download succeeds, but it has no servers to offer.
  test::HttpServer empty{[](const test::Request&) { return body(""); }};
  struct Case {
    std::string input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not a key", "bad_key"},
      {"ftp://x.test/sub", "bad_key"},
      {missing.url("/sub"), "sub_not_found"},
      {empty.url("/sub"), "no_servers"},
  };
  for (const auto& c : cases) {
    const auto answer = add(c.input);
    ASSERT_FALSE(answer) << c.input;
    EXPECT_EQ(answer.error(), c.error) << c.input;
  }
  EXPECT_EQ(state().profile.copy(), before);
  EXPECT_EQ(profile_file(), file);
}

// A running core makes its HTTP inbound the downloads' proxy; a failure that may be the
// tunnel's is tried once more directly.
TEST_F(KeyCommands, ThroughTheLocalProxyTunnelFailuresAreTriedOnceDirectly) {
  struct Case {
    const char* what;
    int proxy_status;                  // 0: no core runs
    int direct_status;                 // 0: the subscription server is gone
    std::optional<std::string> error;  // none: success
    int direct_requests;
  };
  // In the second row the retry gets no answer, so the proxy's 502 is reported. In the third the
  // retry is answered with 404, and that replaces the 503.
  const std::vector<Case> cases = {
      {"5xx, then success", 502, 200, std::nullopt, 1},
      {"5xx, then unreachable: the first error", 502, 0, "sub_http_502", 0},
      {"5xx, then another error: that one", 503, 404, "sub_not_found", 1},
      {"4xx is the server's answer", 410, 200, "sub_http_410", 0},
      {"not found is the server's answer", 404, 200, "sub_not_found", 0},
      {"no core: one try", 0, 502, "sub_http_502", 1},
  };
  for (const auto& c : cases) {
    int proxy_status = c.proxy_status;
    test::HttpServer proxy{[&](const test::Request&) { return body("", proxy_status); }};
    auto direct = std::make_unique<test::HttpServer>(
        [&](const test::Request&) { return body(served, c.direct_status); });
    const std::string url = direct->url("/sub");
    // The URL was taken before, so it now leads to a port where the server has stopped.
    if (c.direct_status == 0) direct.reset();
    // The fake proxy's port is stored as the core's HTTP port, so the download goes there first
    // and the proxy's status decides about a retry.
    if (c.proxy_status != 0) connect_core("s0", false, proxy.port());

    const auto answer = add(url);
    if (c.error) {
      ASSERT_FALSE(answer) << c.what;
      EXPECT_EQ(answer.error(), *c.error) << c.what;
    } else {
      EXPECT_TRUE(answer) << c.what << ": " << answer.error();
    }
    // At most one, because the second try must bypass the proxy.
    EXPECT_EQ(proxy.request_count(), c.proxy_status != 0 ? 1 : 0) << c.what;
    if (direct) {
      EXPECT_EQ(direct->request_count(), c.direct_requests) << c.what;
    }
    // All rows share one state. A core left here would give the last row a proxy it must not have.
    if (auto core = state().core_process.take()) stop_core(std::move(*core));
  }
}

TEST(RetryRule, WhichFirstFailuresAreTriedAgain) {
  // Server errors and texts the rule does not know are tried again, even an empty one.
  // "Sub_http_404" belongs here because its capital letter keeps it from being recognised.
  for (const char* error : {"sub_http_500", "sub_http_599", "sub_unreachable", "timed out",
                            "Couldn't connect to server", "Sub_http_404", ""}) {
    EXPECT_TRUE(worth_retry_without_proxy(error)) << error;
  }
  // These are final answers, from the server or about the key itself. The trailing blank in the
  // last one shows that "sub_unreachable" is compared exactly.
  for (const char* error : {"sub_http_404", "sub_http_429", "sub_not_found", "bad_key",
                            "no_servers", "sub_notice:Оплатите", "sub_unreachable "}) {
    EXPECT_FALSE(worth_retry_without_proxy(error)) << error;
  }
}

TEST_F(KeyCommands, RefreshDownloadsTheStoredKeyAgain) {
  const auto none = invoke("refresh_sub", shell::Json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no_key");
  // The missing key is noticed before any request is made.
  EXPECT_EQ(subscription.request_count(), 0);

  // Set before the add, which keeps it because the list still has "s1". The refresh then drops
  // that server but not the location, unlike an add.
  set_location("s1");
  ASSERT_TRUE(add(subscription.url("/sub"), "account"));
  served = kLinkA;  // the server now lists only s0
  const auto answer = invoke("refresh_sub", shell::Json::object());
  ASSERT_TRUE(answer) << answer.error();
  const auto profile = state().profile.copy();
  EXPECT_EQ(profile.sub->servers.size(), 1u);
  EXPECT_EQ(profile.location, "s1") << "refresh keeps the location";
  EXPECT_EQ(profile.source, "account");
  EXPECT_EQ(read_profile(profile_file())->sub, profile.sub);
}

TEST_F(KeyCommands, ALateRefreshOfAReplacedKeyDoesNotBringItsServersBack) {
  test::HttpServer slow{[](const test::Request&) {
    auto reply = body(kLinkA + "\n" + kLinkB);
    reply.delay = std::chrono::milliseconds(1500);
    return reply;
  }};
  ASSERT_TRUE(add(slow.url("/sub")));
  std::promise<std::expected<shell::Answer, std::string>> refreshed;
  shell::Invocation call{"refresh_sub", shell::Json::object(), "main",
                         [&](auto answer) { refreshed.set_value(answer); }};
  // The add above made the first connection, so a second one means that the refresh is under way.
  // Its reply takes 1.5 seconds, which leaves time to replace the key meanwhile.
  ASSERT_TRUE(invoke_handler(app, call));
  while (slow.connection_count() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(add(kLinkB));  // while the refresh downloads
  // The late refresh still answers with success, though its list is not stored.
  ASSERT_TRUE(refreshed.get_future().get());
  const auto profile = state().profile.copy();
  EXPECT_EQ(profile.key, kLinkB);
  // The slow reply lists two servers, so a count of two would mean that it had overwritten the new
  // key's single one.
  EXPECT_EQ(profile.sub->servers.size(), 1u);
  EXPECT_EQ(read_profile(profile_file())->key, kLinkB);
}

TEST_F(KeyCommands, RemoveKeyDisconnectsFirstAndKeepsSettingsAndHwid) {
  ASSERT_TRUE(add(subscription.url("/sub")));
  set_location("s1");
  const auto before = state().profile.copy();
  const int core = connect_core("s1", false);
  // Leaves the "conn" event of the removal as the only one to compare.
  app.clear_events();
  const auto answer = invoke("remove_key", shell::Json::object());
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, nullptr);
  EXPECT_TRUE(testing::process_gone(core));
  EXPECT_EQ(app.events(), (std::vector<SentEvent>{{"conn", false}}));
  const auto profile = state().profile.copy();
  EXPECT_EQ(profile.key, std::nullopt);
  EXPECT_EQ(profile.sub, std::nullopt);
  EXPECT_EQ(profile.source, "");
  EXPECT_EQ(profile.location, "auto");
  EXPECT_EQ(profile.settings, before.settings);
  EXPECT_EQ(profile.hwid, before.hwid);
  // Compares the whole profile, so a field reset in memory but not in the file is found too.
  EXPECT_EQ(read_profile(profile_file()), profile);
}

TEST_F(KeyCommands, DeviceIdentityAndLocalProxy) {
  const auto device = device_info(state());
  EXPECT_EQ(device.hwid, state().profile.copy().hwid);
  // Filled with zeros and passed with one byte less, so the name ends in a zero even when it is
  // cut off.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(device.model, host);
  EXPECT_EQ(device.arch, "x86_64");
  EXPECT_EQ(device.os, "Windows");
  EXPECT_EQ(device.version, "0.7.6");

  // Without a core there is no proxy, so a download goes out directly.
  EXPECT_EQ(local_proxy_url(state()), std::nullopt);
  connect_core("s0", false, 18123);
  EXPECT_EQ(local_proxy_url(state()), "http://127.0.0.1:18123");
}

}  // namespace
}  // namespace korvenal
