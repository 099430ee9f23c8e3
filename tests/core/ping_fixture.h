// The fixture of the TCP ping cases: a pool to run each ping on, and how long it took.
#pragma once

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/ping.h"
#include "core_fixture.h"

namespace korvenal::test {

using Clock = std::chrono::steady_clock;

class TcpPing : public ::testing::Test {
 protected:
  std::optional<std::uint64_t> ping(std::string host, std::uint16_t port) {
    const auto began = Clock::now();
    auto result = run_on(pool_, tcp_ping(std::move(host), port));
    took_ = Clock::now() - began;
    return result;
  }

  asio::thread_pool pool_{4};
  Clock::duration took_{};
};

}  // namespace korvenal::test
