// What the client's test files share: a fixture without the machine's proxy variables, one
// request on a runtime of its own, a request a silent server holds, and a refusing port.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "http_server/http_server.h"
#include "net/http.h"
#include "test_env.h"

namespace korvenal {

constexpr std::array kProxyVariables = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                        "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

// Every test starts without the machine's proxy variables; a test sets the ones it needs.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) {
      cleared_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
    }
  }
  void TearDown() override {
    while (!cleared_.empty()) cleared_.pop_back();  // the last one set is the first restored
  }

 private:
  std::vector<std::unique_ptr<testing::ScopedEnv>> cleared_;
};

// A direct request that a silent server holds for long.
inline HttpRequest slow_get(const test::HttpServer& server) {
  using namespace std::chrono_literals;
  HttpRequest request;
  request.url = server.url();
  request.timeout = 60s;
  request.proxy = HttpProxy::none();
  return request;
}

// True once the condition holds; false after a generous while.
inline bool eventually(const std::function<bool()>& condition) {
  using namespace std::chrono_literals;
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// One request on a runtime of its own with several threads, as the program runs them.
inline std::expected<HttpResponse, HttpError> fetch(HttpRequest request) {
  asio::thread_pool pool(2);
  return asio::co_spawn(pool, http_fetch(std::move(request)), asio::use_future).get();
}

inline HttpRequest get(std::string url) {
  using namespace std::chrono_literals;
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = 10s;
  return request;
}

// A port that was just listening and is now closed, so connecting is refused.
inline std::uint16_t closed_port() {
  const test::HttpServer gone;
  return gone.port();
}

}  // namespace korvenal
