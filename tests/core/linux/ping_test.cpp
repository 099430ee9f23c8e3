// The TCP ping's socket as POSIX sees it: a descriptor that children do not inherit.
#include "core/ping.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "http_server/http_server.h"
#include "ping_fixture.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using test::TcpPing;

// This process's open socket descriptors.
std::set<int> open_sockets() {
  std::set<int> sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with("socket:"))
      sockets.insert(std::stoi(entry.path().filename().string()));
  }
  return sockets;
}

TEST_F(TcpPing, TheTestConnectionIsNotInheritedByChildren) {
  test::FullBacklog black_hole;  // holds the attempt open until the deadline
  const auto before = open_sockets();
  auto ping = asio::co_spawn(pool_, tcp_ping("127.0.0.1", black_hole.port()), asio::use_future);
  std::set<int> opened;
  for (int i = 0; i < 300 && opened.empty(); ++i) {
    std::this_thread::sleep_for(5ms);
    for (const int fd : open_sockets()) {
      if (!before.contains(fd)) opened.insert(fd);
    }
  }
  ASSERT_FALSE(opened.empty()) << "the test connection was never seen";
  for (const int fd : opened) {
    const int flags = ::fcntl(fd, F_GETFD);
    EXPECT_TRUE(flags == -1 || (flags & FD_CLOEXEC) != 0) << "descriptor " << fd;
  }
  EXPECT_EQ(ping.get(), std::nullopt);
}

}  // namespace
}  // namespace korvenal
