// What the download tests share: the device, the links, the fixture and the call itself.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <optional>
#include <string>

#include "http_server/http_server.h"
#include "sub/download.h"
#include "test_env.h"

namespace korvenal::download_tests {

inline const DeviceInfo kDevice{"3f1c9a52-0d4e-4b7a-9c1e-5a6b7c8d9e0f", "x86_64", "desk-7",
                                "Windows", "0.7.6"};
inline const std::string kLink =
    "vless://u@h.test:443?security=tls#%F0%9F%87%A9%F0%9F%87%AA Berlin";
inline const std::string kNoticeLink = "vless://u@0.0.0.0:1#";

// The tests talk to loopback servers only; proxy settings of the environment must not interfere.
class Download : public ::testing::Test {
 private:
  using Unset = korvenal::testing::ScopedEnv;
  Unset http_{"http_proxy", std::nullopt}, https_{"https_proxy", std::nullopt},
      https_upper_{"HTTPS_PROXY", std::nullopt}, all_{"all_proxy", std::nullopt},
      all_upper_{"ALL_PROXY", std::nullopt}, no_{"no_proxy", std::nullopt},
      no_upper_{"NO_PROXY", std::nullopt};
};

inline std::expected<SubInfo, std::string> download(
    std::string_view key, std::optional<std::string> proxy = std::nullopt) {
  asio::thread_pool pool(2);
  return asio::co_spawn(pool, download_subscription(proxy, std::string(key), kDevice),
                        asio::use_future)
      .get();
}

inline test::Reply body_reply(std::string body, test::Headers headers = {}) {
  test::Reply reply;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

}  // namespace korvenal::download_tests
