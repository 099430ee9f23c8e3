// A temporary data folder and the stand-in core, for tests that start a real core.
#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "core/process.h"
#include "test_env.h"

namespace korvenal::test {

inline Server standin_server(std::string id = "s0") {
  Server server;
  server.id = std::move(id);
  server.name = "Test";
  server.host = "127.0.0.1";
  server.port = 1;
  server.protocol = "vless";
  server.config = nlohmann::json::parse(R"({"outbounds": [
    {"tag": "proxy", "protocol": "vless"},
    {"protocol": "freedom", "tag": "direct"}]})");
  return server;
}

// Runs the operation on the pool and waits for its result.
template <typename T>
T run_on(asio::thread_pool& pool, asio::awaitable<T> operation) {
  return asio::co_spawn(pool, std::move(operation), asio::use_future).get();
}

// Runs the operation on a runtime of its own with two threads and waits for its result.
template <typename T>
T run_async(asio::awaitable<T> operation) {
  asio::thread_pool pool(2);
  return run_on(pool, std::move(operation));
}

// One blocking connection attempt to 127.0.0.1.
inline bool loopback_accepts(std::uint16_t port) {
  asio::io_context context;
  asio::ip::tcp::socket socket(context);
  asio::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), port}, error);
  return !error;
}

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("korvenal-core-" + std::to_string(std::random_device{}()));
    paths_ = {KORVENAL_STANDIN_CORE, root_ / "assets", root_ / "data"};
    std::filesystem::create_directories(paths_.asset_dir);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Switches for the stand-in core of the next start.
  void tell_core(const char* switches) { switches_.emplace("KORVENAL_STANDIN_CORE", switches); }

  std::expected<CoreProcess, std::string> start(const Server& server = standin_server()) {
    return start_core(paths_, server, {});
  }

  std::string core_log() const {
    std::ifstream in(paths_.log_dir / kCoreLogFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path root_;
  CorePaths paths_;

 private:
  korvenal::testing::ScopedEnv no_switches_{"KORVENAL_STANDIN_CORE", std::nullopt};
  std::optional<korvenal::testing::ScopedEnv> switches_;
};

}  // namespace korvenal::test
