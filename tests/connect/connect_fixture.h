// A connection's whole world in-process: the recording shell, a state with its own data
// folder, the stand-in core, a loopback connectivity check and a loopback IP service.
#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "fake_app.h"
#include "http_server/http_server.h"
#include "proxy_read_back.h"
#include "standin_processes.h"
#include "state/app_state.h"
#include "state/tray.h"
#include "sysproxy/system_proxy.h"
#include "test_env.h"

namespace korvenal::testing {

// Generous: a loaded machine may be slow, and only "it happens" is asserted.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  // The condition is tested before the deadline, so it runs at least once, and one that already
  // holds returns without sleeping.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class ConnectTest : public ::testing::Test {
 protected:
  ConnectTest() {
    state->data_dir = dir.path() / "data";
    state->core_paths = {KORVENAL_STANDIN_CORE, dir.path() / "assets", state->data_dir};
    std::filesystem::create_directories(state->core_paths.asset_dir);
    std::filesystem::create_directories(state->data_dir);
    state->connect_options.check_urls = {check.url("/generate_204")};
    state->connect_options.ip_services = {ip_service.url("/json")};
    state->connect_options.monitor_tick = std::chrono::milliseconds(200);
    app.manage(state);
    auto toggle = *app.create_menu_item("toggle", "Подключить", true);
    auto status = *app.create_menu_item("status", "○ Не защищено", false);
    app.manage(std::make_shared<TrayMenuState>(TrayMenuState{toggle, status}));
    shell::TraySpec spec;
    spec.id = kTrayId;
    spec.tooltip = kTrayStartTooltip;
    (void)app.create_tray(std::move(spec));
  }
  ~ConnectTest() override {
    if (auto core = state->core_process.take()) stop_core(std::move(*core));
  }

  // A server whose stand-in core behaves as the marker says ("" works).
  static Server server(std::string id, std::string marker = "", std::string country = "NL",
                       bool balanced = false) {
    Server server;
    // The name is built before the next line moves the id away.
    server.name = "Server " + id;
    server.id = std::move(id);
    server.country = std::move(country);
    server.host = "127.0.0.1";
    server.port = 9;  // nothing listens: no latency answer
    server.protocol = "vless";
    server.balanced = balanced;
    server.config = nlohmann::json::parse(R"({"outbounds": [
      {"tag": "proxy", "protocol": "vless"}, {"protocol": "freedom", "tag": "direct"}]})");
    // Without a marker no key is added, and the config keeps just the two outbounds above.
    if (!marker.empty()) server.config["standin"] = marker;
    return server;
  }

  void subscribe(std::vector<Server> servers, std::string location = "auto",
                 std::string mode = "proxy") {
    // The whole subscription is replaced, so a second call in the same test drops the servers of
    // the first.
    state->profile.with([&](Profile& profile) {
      SubInfo sub;
      sub.servers = std::move(servers);
      profile.sub = std::move(sub);
      profile.location = std::move(location);
      profile.settings.mode = std::move(mode);
    });
  }

  template <typename T>
  T run(asio::awaitable<T> work) {
    // get() blocks the calling thread until the coroutine ends and rethrows what it threw. It is
    // meant for the test thread; on a runtime thread it could wait for work that needs that very
    // thread.
    return asio::co_spawn(app.runtime(), std::move(work), asio::use_future).get();
  }

  // The messages of "app.log", without their time stamps.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> messages;
    for (const auto& line : read_lines(state->data_dir / "app.log")) {
      // Only the text up to the first space is cut off, so a stamp must hold no space: "T1 start
      // Server s0: x" becomes "start Server s0: x". A line without a space is kept whole.
      const auto space = line.find(' ');
      messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return messages;
  }

  // "start Server s0", "check Server s1", ...: the candidates tried, in order.
  std::vector<std::string> attempts() const {
    std::vector<std::string> found;
    for (const auto& line : log_lines()) {
      if (line.starts_with("start Server ") || line.starts_with("check Server ")) {
        // Cutting at the first colon drops the reason: "check Server s1: server_unreachable: ..."
        // becomes "check Server s1". A winning candidate writes no such line, so when s2 wins
        // after s0 and s1, the list ends with s1.
        found.push_back(line.substr(0, line.find(':')));
      }
    }
    return found;
  }

  bool logged(std::string_view text) const {
    for (const auto& line : log_lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::optional<std::string> held_server() {
    // The id is copied out inside the callback, so the caller keeps no reference into the slot. A
    // filled slot does not mean a won flow yet: a core is already held while its probe is still
    // running.
    return state->core_process.with([](const std::optional<CoreProcess>& core) {
      return core ? std::optional(core->server_id) : std::nullopt;
    });
  }

  std::optional<std::uint16_t> held_port() {
    return state->core_process.with([](const std::optional<CoreProcess>& core) {
      return core ? std::optional(core->http_port) : std::nullopt;
    });
  }

  bool sent(const SentEvent& event) const {
    const auto events = app.events();
    return std::find(events.begin(), events.end(), event) != events.end();
  }

  // The check answers 204 unless told to fail, after the delay.
  std::atomic<bool> check_fails{false};
  // Both switches are read anew for each request, so a change affects the requests that come after
  // it. They are atomic because the test changes them while the server may be answering.
  std::atomic<int> check_delay_ms{0};
  TempDir dir;
  test::HttpServer check{[this](const test::Request&) {
    test::Reply reply;
    reply.status = check_fails ? 503 : 204;
    reply.delay = std::chrono::milliseconds(check_delay_ms.load());
    return reply;
  }};
  test::HttpServer ip_service{[](const test::Request&) {
    test::Reply reply;
    reply.body = R"({"ip":"203.0.113.7","country":"NL"})";
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
  }};
  // Members are destroyed in reverse order, so the app goes before the two servers and the data
  // folder that work on its runtime may still be using.
  FakeApp app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

}  // namespace korvenal::testing
