#include "lib/account_commands.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <map>
#include <mutex>

#include "http_server/forward_proxy.h"
#include "http_server/http_server.h"
#include "lib/state_commands.h"
#include "lib_fixture.h"
#include "util/app_log.h"

namespace korvenal {
namespace {

using shell::Json;
using test::header_of;
using test::Reply;
using test::Request;
using testing::LibTest;
using testing::read_file;

// The store entry under which the session is kept; tests read and seed it directly.
constexpr const char* kStored = "Korvenal/session";

// The operator's service as the account screens use it. The log-in poll and the e-mail check
// hand out "sid=fresh"; account paths want that session and answer 401 without it.
Reply play_service(const Request& request) {
  // Drops the query, so "/api/auth/login/poll?code=K7" matches the same entry as the bare path.
  const auto path = request.target.substr(0, request.target.find('?'));
  const auto cookie = header_of(request.headers, "cookie");
  const bool signed_in = cookie == "sid=fresh";
  const std::map<std::string, Reply> open = {
      {"/api/auth/login/start", {.body = R"({"code":"K7","url":"https://t.me/x"})"}},
      {"/api/auth/login/poll",
       {.headers = {{"Set-Cookie", "sid=fresh; Path=/; HttpOnly"}}, .body = R"({"done":true})"}},
      {"/api/auth/email/start", {.body = R"({"sent":true})"}},
      {"/api/auth/logout", {.headers = {{"Set-Cookie", "sid=after-logout"}}, .body = "{}"}},
  };
  // Looked up before the session check, so these paths answer without a cookie, and logout hands
  // out a new one that the client must not keep.
  if (auto found = open.find(path); found != open.end()) return found->second;
  if (path == "/api/auth/email/verify") {
    // The comparison is on exact text. The tests give the e-mail first, but the JSON object sorts
    // its keys, so "code" arrives first.
    if (request.body != R"({"code":"123456","email":"a@b.c"})") {
      return {.status = 401, .body = R"({"error":"bad_code"})"};
    }
    return {.headers = {{"Set-Cookie", "sid=fresh"}}, .body = R"({"ok":true})"};
  }
  if (!signed_in) return {.status = 401, .body = "unauthorized"};
  const std::map<std::string, Reply> account = {
      {"/api/me", {.body = R"({"id":7,"email":"a@b.c"})"}},
      {"/api/keys", {.body = R"([{"key":"https://sub.example/s/T"}])"}},
      {"/api/shop", {.body = R"({"plans":[{"months":1}]})"}},
      {"/api/trial", {.status = 409, .body = R"({"error":"used"})"}},
      {"/api/pay", {.body = R"({"id":"p1","url":"https://pay.example/p1"})"}},
      {"/api/payment/p1", {.body = R"({"status":"paid"})"}},
      {"/api/devices/delete", {.body = R"({"deleted":1})"}},
  };
  if (auto found = account.find(path); found != account.end()) return found->second;
  return {.status = 404, .body = "no such path"};
}

class Account : public LibTest {
 protected:
  Account() { set_up(true); }

  std::string base() const { return service.url("/api"); }

  // Runs one command to its end. The call blocks the test thread, so the runtime must be driven by
  // another thread, and it must not be used from the runtime itself. The result is ordered JSON,
  // which is why "status" comes before "data" in the expected texts.
  std::expected<nlohmann::ordered_json, std::string> api(std::string method, std::string path,
                                                         std::optional<Json> body = std::nullopt) {
    return asio::co_spawn(
               app.runtime(),
               api_command(state(), base(), std::move(method), std::move(path), std::move(body)),
               asio::use_future)
        .get();
  }

  void logout() {
    asio::co_spawn(app.runtime(), logout_command(app, state(), base()), asio::use_future).get();
  }

  void hold_session(std::optional<std::string> session) {
    state().session.with([&](std::optional<std::string>& held) { held = session; });
    if (session) store->secrets[kStored] = *session;
  }
  // One of the commands that write or delete the stored session: a log-in ("poll"), a 401
  // ("expire") or a logout.
  asio::awaitable<void> call_store(std::string action) {
    if (action == "logout") {
      co_await logout_command(app, state(), base());
      co_return;
    }
    std::string path = action == "poll" ? "/auth/login/poll" : "/me";
    (void)co_await api_command(state(), base(), "GET", std::move(path), std::nullopt);
  }

  std::optional<std::string> session() { return state().session.copy(); }
  std::optional<std::string> stored() {
    auto it = store->secrets.find(kStored);
    return it == store->secrets.end() ? std::nullopt : std::optional(it->second);
  }

  // Gives the profile a key, a subscription and a location, so that a logout has something to
  // clear; the source decides whether it does.
  void keep_key(const std::string& source) {
    state().profile.with([&](Profile& profile) {
      profile.key = "https://sub.example/s/T";
      profile.sub = SubInfo{};
      profile.source = source;
      profile.location = "s0";
    });
  }

  // A new server for each test, so request counts start from zero.
  test::HttpServer service{play_service};
};

TEST_F(Account, EveryServicePath) {
  // The session before and after is given without the "sid=" of its cookie; an empty optional
  // means signed out.
  struct Case {
    std::string method, path;
    std::optional<Json> body;
    std::optional<std::string> session_before;
    std::string answer;
    std::optional<std::string> session_after;
  };
  const std::vector<Case> cases = {
      {"POST", "/auth/login/start", std::nullopt, std::nullopt,
       R"({"status":200,"data":{"code":"K7","url":"https://t.me/x"}})", std::nullopt},
      {"GET", "/auth/login/poll?code=K7", std::nullopt, std::nullopt,
       R"({"status":200,"data":{"done":true}})", "fresh"},
      {"POST", "/auth/email/start", Json{{"email", "a@b.c"}}, std::nullopt,
       R"({"status":200,"data":{"sent":true}})", std::nullopt},
      {"POST", "/auth/email/verify", Json{{"email", "a@b.c"}, {"code", "123456"}}, std::nullopt,
       R"({"status":200,"data":{"ok":true}})", "fresh"},
      // A wrong code is a 401 under "/auth/": the user stays as they were.
      {"POST", "/auth/email/verify", Json{{"email", "a@b.c"}, {"code", "000000"}}, "fresh",
       R"({"status":401,"data":{"error":"bad_code"}})", "fresh"},
      {"GET", "/me", std::nullopt, "fresh", R"({"status":200,"data":{"email":"a@b.c","id":7}})",
       "fresh"},
      {"GET", "/keys", std::nullopt, "fresh",
       R"({"status":200,"data":[{"key":"https://sub.example/s/T"}]})", "fresh"},
      {"GET", "/shop", std::nullopt, "fresh", R"({"status":200,"data":{"plans":[{"months":1}]}})",
       "fresh"},
      {"POST", "/trial", std::nullopt, "fresh", R"({"status":409,"data":{"error":"used"}})",
       "fresh"},
      {"POST", "/pay", Json{{"plan", 1}}, "fresh",
       R"({"status":200,"data":{"id":"p1","url":"https://pay.example/p1"}})", "fresh"},
      {"GET", "/payment/p1", std::nullopt, "fresh", R"({"status":200,"data":{"status":"paid"}})",
       "fresh"},
      {"POST", "/devices/delete", Json{{"id", "d1"}}, "fresh",
       R"({"status":200,"data":{"deleted":1}})", "fresh"},
      // An expired session: a 401 outside "/auth/" signs out.
      {"GET", "/me", std::nullopt, "expired", R"({"status":401,"data":"unauthorized"})",
       std::nullopt},
      {"GET", "/nowhere", std::nullopt, "fresh", R"({"status":404,"data":"no such path"})",
       "fresh"},
  };
  for (const auto& c : cases) {
    // Needed because hold_session leaves the store alone for an empty session, and the one from
    // the previous case would remain.
    store->secrets.clear();
    hold_session(c.session_before);
    auto answer = api(c.method, c.path, c.body);
    ASSERT_TRUE(answer.has_value()) << c.path << ": " << answer.error();
    EXPECT_EQ(answer->dump(), c.answer) << c.path;
    EXPECT_EQ(session(), c.session_after) << c.path;
    // Memory and store must agree after every call; a session kept in only one of them would come
    // back or vanish at the next start.
    EXPECT_EQ(stored(), c.session_after) << c.path;
  }
}

// The 401 wins over the cookie in the same answer: "old" is dropped and "late" is not taken up, in
// memory or in the store.
TEST_F(Account, A401OutsideAuthEndsSignedOutEvenWithACookie) {
  test::HttpServer expiring([](const Request&) {
    return Reply{.status = 401, .headers = {{"Set-Cookie", "sid=late"}}, .body = "{}"};
  });
  hold_session("old");
  auto answer =
      asio::co_spawn(app.runtime(), api_command(state(), expiring.url("/api"), "GET", "/me", {}),
                     asio::use_future)
          .get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(session(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

// A cookie with an empty sid is no sign-out; only a 401 outside "/auth/" or a logout ends the
// session. Here the answer is a 200, so "kept" stays.
TEST_F(Account, AnEmptySidOrAFailureKeepsTheSession) {
  test::HttpServer clearing([](const Request&) {
    return Reply{.headers = {{"Set-Cookie", "sid=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}}};
  });
  hold_session("kept");
  ASSERT_TRUE(asio::co_spawn(app.runtime(),
                             api_command(state(), clearing.url("/api"), "GET", "/me", {}),
                             asio::use_future)
                  .get()
                  .has_value());
  EXPECT_EQ(session(), "kept");
  // A path with ".." and a method outside the accepted ones are refused with an error in place of
  // an answer, and neither touches the session.
  EXPECT_EQ(api("GET", "/../me").error(), "bad_path");
  EXPECT_EQ(api("DELETE", "/me").error(), "bad_method");
  EXPECT_EQ(session(), "kept");
  EXPECT_EQ(stored(), "kept");
}

TEST_F(Account, AStoreThatFailsStillSignsInForThisRun) {
  // Makes the secret store fail, so the session can live only in memory.
  store->broken = true;
  ASSERT_TRUE(api("GET", "/auth/login/poll").has_value());
  EXPECT_EQ(session(), "fresh");
  // The service answers 200 or 401 alike with a value here, so the proof is the session check
  // after it: without the "sid=fresh" cookie this would be a 401 and would sign out.
  ASSERT_TRUE(api("GET", "/me").has_value());
  EXPECT_EQ(session(), "fresh");
}

// The page learns when the sign-in will not survive a restart, and "app.log" says why.
TEST_F(Account, ASessionTheStoreRefusedIsReported) {
  struct Step {
    const char* action;
    bool store_broken;
    bool signed_in;
    bool session_stored;
    int refusals_logged;  // so far
  };
  const std::vector<Step> steps = {
      {"start", false, false, true, 0}, {"poll", true, true, false, 1},
      {"me", false, true, false, 1},    {"verify", false, true, true, 1},
      {"poll", true, true, false, 2},   {"logout", true, false, true, 2},
      {"poll", true, true, false, 3},   {"expire", true, false, true, 3},
  };
  for (const auto& step : steps) {
    const std::string action = step.action;
    store->broken = step.store_broken;
    if (action == "poll") {
      ASSERT_TRUE(api("GET", "/auth/login/poll").has_value());
    }
    if (action == "me") {
      ASSERT_TRUE(api("GET", "/me").has_value());
    }
    if (action == "verify") {
      ASSERT_TRUE(api("POST", "/auth/email/verify", Json{{"email", "a@b.c"}, {"code", "123456"}})
                      .has_value());
    }
    if (action == "logout") logout();
    if (action == "expire") {
      state().session.with([](std::optional<std::string>& held) { held = "expired"; });
      ASSERT_TRUE(api("GET", "/me").has_value());
    }
    const auto view = invoke("get_state", Json::object());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(view->at("signedIn"), step.signed_in) << action;
    EXPECT_EQ(view->at("sessionStored"), step.session_stored) << action;

    const auto log = read_file(data_dir() / kAppLogFileName);
    const std::string refusal = "session not stored: store unreachable\n";
    int refusals = 0;
    for (auto at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) {
      ++refusals;
    }
    EXPECT_EQ(refusals, step.refusals_logged) << action;
    EXPECT_EQ(log.find("fresh"), std::string::npos);
  }
}

// A credential store that keeps its first write or delete waiting until it is released, as
// a locked keyring does while its prompt is open.
class HeldStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read(std::string_view,
                                                              std::string_view) override {
    return std::optional<std::string>{};
  }
  std::expected<void, std::string> write(std::string_view, std::string_view,
                                         std::string_view) override {
    hold();
    return {};
  }
  std::expected<void, std::string> remove(std::string_view, std::string_view) override {
    hold();
    return {};
  }

  std::future<void> entered_future() { return entered.get_future(); }
  void release() { released.set_value(); }

 private:
  void hold() {
    std::call_once(first, [&] {
      entered.set_value();
      released.get_future().wait();
    });
  }

  std::once_flag first;
  std::promise<void> entered, released;
};

// The window's thread reads the state while the store is busy; a deadlock would show as a
// call that never answers, so the wait below only bounds how long the test hangs.
TEST_F(Account, AHeldStoreNeverHoldsUpGetState) {
  for (const char* action : {"poll", "expire", "logout"}) {
    auto held = std::make_shared<HeldStore>();
    use_credential_store(held);
    hold_session(std::string_view(action) == "poll" ? std::nullopt
                                                    : std::optional<std::string>("expired"));
    auto entered = held->entered_future();
    auto running = asio::co_spawn(app.runtime(), call_store(action), asio::use_future);
    entered.get();
    auto view = std::async(std::launch::async, [&] { return get_state(state()); });
    const bool answered = view.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held->release();
    EXPECT_TRUE(answered) << action;
    running.get();
    view.get();
  }
}

TEST_F(Account, TheSessionStaysOutOfTheProfileFile) {
  ASSERT_TRUE(api("GET", "/auth/login/poll").has_value());
  ASSERT_EQ(session(), "fresh");
  // A changed location gives the saved file something to find, which shows that it was written
  // after the log-in and not left from before.
  state().profile.with([](Profile& profile) { profile.location = "s1"; });
  save_profile(state());
  const auto profile = read_file(data_dir() / "profile.json");
  EXPECT_NE(profile.find("\"s1\""), std::string::npos);
  EXPECT_EQ(profile.find("fresh"), std::string::npos);
}

// A slow log-in poll whose session arrives after the session changed under it.
TEST_F(Account, ALateSessionDoesNotReplaceANewerState) {
  struct Case {
    const char* meanwhile;  // the call made while the poll waits
    std::optional<std::string> session_after;
  };
  const std::vector<Case> cases = {{"logout", std::nullopt}, {"verify", "newer"}};
  for (const auto& c : cases) {
    // Holds the poll's answer back until the other call is complete. The future is shared because
    // the server's handler may wait on it from its own threads.
    std::promise<void> done_meanwhile;
    auto released = done_meanwhile.get_future().share();
    test::HttpServer slow([&](const Request& request) {
      // Logout and verify answer at once, while any other request, here the poll, waits below. If
      // they waited too, the test would hang, since the release comes only after they return.
      if (request.target == "/api/auth/logout") return Reply{.body = "{}"};
      if (request.target == "/api/auth/email/verify") {
        return Reply{.headers = {{"Set-Cookie", "sid=newer"}}, .body = "{}"};
      }
      released.wait();
      return Reply{.headers = {{"Set-Cookie", "sid=late"}}, .body = "{}"};
    });
    // The poll must start under this session; what is tested is that its answer is measured
    // against the state it started from.
    hold_session("before");
    auto poll = asio::co_spawn(
        app.runtime(), api_command(state(), slow.url("/api"), "GET", "/auth/login/poll", {}),
        asio::use_future);
    while (slow.connection_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (std::string_view(c.meanwhile) == "logout") {
      asio::co_spawn(app.runtime(), logout_command(app, state(), slow.url("/api")),
                     asio::use_future)
          .get();
    } else {
      ASSERT_TRUE(
          asio::co_spawn(app.runtime(),
                         api_command(state(), slow.url("/api"), "POST", "/auth/email/verify", {}),
                         asio::use_future)
              .get()
              .has_value());
    }
    // Only now may the poll answer with "sid=late". It succeeds as a call, but its cookie is
    // discarded: after a logout the user stays signed out, and after a verify "newer" stays.
    done_meanwhile.set_value();
    ASSERT_TRUE(poll.get().has_value());
    EXPECT_EQ(session(), c.session_after) << c.meanwhile;
    EXPECT_EQ(stored(), c.session_after) << c.meanwhile;
  }
}

TEST_F(Account, ThroughTheRunningCoresProxy) {
  test::ForwardProxy proxy;
  // Makes a core count as running with its proxy on this port, so the command must send its
  // request there.
  connect_core("s0", false, proxy.port());
  hold_session("fresh");
  ASSERT_TRUE(api("GET", "/me").has_value());
  ASSERT_EQ(proxy.request_count(), 1);
  // A proxy receives the whole URL in the request line, where a server would see just "/api/me".
  EXPECT_EQ(proxy.requests()[0].target, service.url("/api/me"));
}

// The source of the key decides what a logout takes with it. A key from "account" goes together
// with its subscription, the location falls back to "auto" and one "conn" event is sent. A key
// from elsewhere stays, and no event is sent.
TEST_F(Account, LogoutEndsTheSessionEverywhere) {
  struct Case {
    std::optional<std::string> session;
    std::string source;
    bool key_cleared;
  };
  const std::vector<Case> cases = {
      {"fresh", "account", true},
      {"fresh", "key", false},
      {std::nullopt, "account", true},
      {std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    // The service counts requests over all cases, so each case looks only at what was added since
    // here.
    const int sent_before = service.request_count();
    app.clear_events();
    keep_key(c.source);
    hold_session(c.session);
    // Makes the store differ from memory. With no session in memory there is nothing to tell the
    // service, but the stored copy must still be deleted.
    store->secrets[kStored] = "stored-only";
    logout();

    EXPECT_EQ(session(), std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
    const auto sent = service.requests();
    ASSERT_EQ(sent.size() - sent_before, c.session ? 1u : 0u);
    if (c.session) {
      EXPECT_EQ(sent.back().method, "POST");
      EXPECT_EQ(sent.back().target, "/api/auth/logout");
      EXPECT_EQ(sent.back().body, "{}");
      // The request has to carry the session being ended, so the cookie must be read before memory
      // is cleared.
      EXPECT_EQ(header_of(sent.back().headers, "cookie"), "sid=" + *c.session);
    }
    const auto profile = state().profile.copy();
    EXPECT_EQ(profile.key.has_value(), !c.key_cleared) << c.source;
    EXPECT_EQ(profile.sub.has_value(), !c.key_cleared) << c.source;
    EXPECT_EQ(profile.location, c.key_cleared ? "auto" : "s0");
    EXPECT_EQ(profile.source, c.key_cleared ? "" : c.source);
    EXPECT_EQ(app.events_named("conn").size(), c.key_cleared ? 1u : 0u);
  }
}

TEST_F(Account, LogoutWithTheServiceUnreachableStillSignsOut) {
  std::string closed;
  {
    // The server lives only for this block. Once it is destroyed its port no longer accepts
    // connections, and the address stands for an unreachable service.
    test::HttpServer gone;
    closed = gone.url("/api");
  }
  hold_session("fresh");
  asio::co_spawn(app.runtime(), logout_command(app, state(), closed), asio::use_future).get();
  EXPECT_EQ(session(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(Account, CommandsThroughTheDispatcher) {
  // Only calls that end before any request: the shipped base address is never reached here.
  EXPECT_EQ(invoke("api", Json{{"path", "/me"}}).error(),
            "invalid args `method` for command `api`: command api missing required key method");
  // An empty path is refused by the command itself, unlike the missing method above, which the
  // dispatcher reports before the command runs.
  EXPECT_EQ(invoke("api", Json{{"method", "GET"}, {"path", ""}}).error(), "bad_path");
  EXPECT_EQ(invoke("api", Json{{"method", "PUT"}, {"path", "/me"}, {"body", nullptr}}).error(),
            "bad_method");
  // No session is held in memory, so this logout sends no request and only empties the store.
  store->secrets[kStored] = "stored-only";
  auto answer = invoke("logout", Json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The command returns nothing, which the dispatcher passes on as JSON null.
  EXPECT_EQ(*answer, nullptr);
  EXPECT_EQ(stored(), std::nullopt);
}

}  // namespace
}  // namespace korvenal
