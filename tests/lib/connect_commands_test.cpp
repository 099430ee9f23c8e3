#include "lib/connect_commands.h"

#include <thread>

#include "connect/teardown.h"
#include "http_server/http_server.h"
#include "lib/app_events.h"
#include "lib_fixture.h"
#include "standin_processes.h"
#include "sysproxy/system_proxy.h"

namespace korvenal {
namespace {

using testing::LibTest;
using testing::running_cores;

class ConnectCommand : public LibTest {
 protected:
  ConnectCommand() {
    set_up(true);
    subscribe();
    std::filesystem::create_directories(root() / "assets");
    state().core_paths = {KORVENAL_STANDIN_CORE, root() / "assets", data_dir()};
    state().connect_options.check_urls = {check.url("/generate_204")};
    state().connect_options.ip_services = {ip_service.url("/json")};
    state().connect_options.monitor_tick = std::chrono::milliseconds(200);
    // Starts from a direct setting, so a proxy found later was put there by the connect under
    // test.
    EXPECT_TRUE(apply_system_proxy(kProxyTypeDirect, std::nullopt));
  }
  // Runs before the members and the base are destroyed, so the check servers and the app still
  // exist while the connection is taken down.
  ~ConnectCommand() override { teardown_connection(app, state()); }

  // Replaces the whole subscription, so calling it again restores the same two servers without
  // doubling them.
  void subscribe() {
    state().profile.with([](Profile& profile) {
      SubInfo sub;
      for (const char* id : {"s0", "s1"}) {
        Server server;
        server.id = id;
        server.name = std::string("Server ") + id;
        server.host = "127.0.0.1";
        server.port = 9;
        server.protocol = "vless";
        server.config = nlohmann::json::parse(R"({"outbounds": [{"tag": "proxy"}]})");
        sub.servers.push_back(server);
      }
      profile.sub = sub;
    });
  }

  std::expected<shell::Answer, std::string> connect(const std::string& location) {
    return invoke("connect", {{"location", location}});
  }

  // Written by the test while a server thread may read it, hence atomic. Declared before the
  // server so that it outlives the handler using it.
  std::atomic<int> check_delay_ms{0};
  test::HttpServer check{[this](const test::Request&) {
    test::Reply reply;
    reply.status = 204;
    reply.delay = std::chrono::milliseconds(check_delay_ms.load());
    return reply;
  }};
  test::HttpServer ip_service{[](const test::Request&) {
    test::Reply reply;
    reply.body = R"({"ip":"203.0.113.7","country":"NL"})";
    return reply;
  }};
};

TEST_F(ConnectCommand, AnswersTheWinnerAndPointsTheProxyAtIt) {
  const auto answer = connect("s1");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->dump().starts_with(R"({"latency":)")) << answer->dump();
  EXPECT_EQ(answer->at("serverId"), "s1");
  // The connect picks the port itself, so the expected proxy address is read from the running
  // core.
  const auto port = state().core_process.with([](auto& core) { return core->http_port; });
  EXPECT_EQ(query_system_proxy()->server, "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(app.events_named("conn").back().payload, true);
  EXPECT_EQ(running_cores(), 1);

  // A connect to an unknown server still ends the connection that was up: no core remains and the
  // proxy is direct again.
  const auto failed = connect("s9");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no_server");
  EXPECT_EQ(running_cores(), 0) << "the command's own teardown ended the connection";
  EXPECT_EQ(query_system_proxy()->flags, kProxyTypeDirect);

  const auto missing = invoke("connect", shell::Json::object());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("invalid args `location` for command `connect`"));
}

TEST_F(ConnectCommand, OverlappingConnectsLeaveExactlyOneCore) {
  // The slow check keeps the first connect unfinished while the second one arrives.
  check_delay_ms = 400;
  // From the second round on, the core left by the round before is still running and must be
  // replaced too.
  for (int round = 0; round < 3; ++round) {
    // Sized once and never resized, because each callback keeps a reference to its own promise.
    // Both answers are awaited before the vector goes away.
    std::vector<std::promise<std::expected<shell::Answer, std::string>>> answers(2);
    for (auto& answer : answers) {
      shell::Invocation call{
          "connect", {{"location", "auto"}}, "main", [&answer](auto a) { answer.set_value(a); }};
      ASSERT_TRUE(invoke_handler(app, call));
    }
    int won = 0;
    for (auto& answer : answers) {
      const auto result = answer.get_future().get();
      if (result) {
        ++won;
      } else {
        EXPECT_EQ(result.error(), "cancelled");
      }
    }
    // Two winners are accepted as well; what must hold either way is that one core is left.
    EXPECT_GE(won, 1) << "the later connect always wins";
    EXPECT_EQ(running_cores(), 1);
    const auto port = state().core_process.with([](auto& core) { return core->http_port; });
    EXPECT_EQ(query_system_proxy()->server, "127.0.0.1:" + std::to_string(port))
        << "the proxy points at the core that stays";
  }
}

TEST_F(ConnectCommand, WhatEndsAConnectionRightAfterAConnectWins) {
  struct Case {
    const char* what;
    std::function<void()> end;  // runs on this thread, the main thread, as the shell's calls do
  };
  const std::vector<Case> cases = {
      {"disconnect", [&] { EXPECT_TRUE(invoke("disconnect", shell::Json::object())); }},
      {"remove_key", [&] { EXPECT_TRUE(invoke("remove_key", shell::Json::object())); }},
      {"the tray's quit", [&] { on_tray_menu_event(app, {"quit"}); }},
  };
  for (const auto& c : cases) {
    // Stores the servers again in case the previous round's action, such as remove_key, took them
    // away.
    subscribe();
    app.clear_events();
    const auto lines = testing::read_lines(data_dir() / "app.log").size();
    // The connect's task may start only after the second call, as on a busy runtime.
    auto busy = app.hold_runtime();
    auto connect = dispatch("connect", {{"location", "s0"}});
    // For disconnect and remove_key this waits for the answer, so both must finish before the
    // runtime is released.
    c.end();
    busy->release();
    const auto answer = connect.get();
    ASSERT_FALSE(answer) << c.what << " came later and wins";
    EXPECT_EQ(answer.error(), "cancelled") << c.what;
    EXPECT_EQ(running_cores(), 0) << c.what;
    EXPECT_FALSE(state().core_process.with([](auto& core) { return core.has_value(); }));
    // Only the proxy bit has to be clear; the other flags are left open.
    EXPECT_EQ(query_system_proxy()->flags & kProxyTypeProxy, 0u) << c.what;
    EXPECT_EQ(app.events_named("conn").back().payload, false) << c.what;
    // A cancelled connect writes nothing to the log, and neither does the action that cancelled
    // it.
    EXPECT_EQ(testing::read_lines(data_dir() / "app.log").size(), lines) << c.what;
  }
}

}  // namespace
}  // namespace korvenal
