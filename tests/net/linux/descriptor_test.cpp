// The descriptors the client leaves to child processes: none, all being close-on-exec.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "http_server/http_server.h"
#include "http_test_kit.h"
#include "net/http.h"

namespace korvenal {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using Clock = std::chrono::steady_clock;

// Reads the descriptor numbers from the names in /proc/self/fd. The names . and .. are skipped, as
// std::stoi would throw on them.
std::set<int> open_descriptors() {
  std::set<int> fds;
  DIR* folder = opendir("/proc/self/fd");
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') fds.insert(std::stoi(entry->d_name));
  }
  fds.erase(dirfd(folder));  // the listing's own
  closedir(folder);
  return fds;
}

TEST(HttpRuntime, EveryDescriptorTheClientOpensIsCloseOnExec) {
  HttpServer silent({}, HttpServer::Mode::silent);
  asio::thread_pool pool(2);
  asio::cancellation_signal signal;
  // Taken once the server and the pool exist, so what they already hold is left out of the count
  // below.
  const auto before = open_descriptors();
  auto answer = asio::co_spawn(pool, http_fetch(slow_get(silent)),
                               asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  // The silent server keeps the request waiting, so the client's descriptors are still open when
  // they are listed.
  ASSERT_TRUE(eventually([&] { return silent.connection_count() == 1; }));
  int client_descriptors = 0;
  for (const int fd : open_descriptors()) {
    if (before.contains(fd)) continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // closed since the listing
    ++client_descriptors;
    EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd;
  }
  // Without a descriptor to look at, the loop would pass having checked nothing.
  EXPECT_GT(client_descriptors, 0);
  // Cancelling ends the request long before its 60 s timeout, and get() then yields an error.
  asio::post(pool, [&] { signal.emit(asio::cancellation_type::terminal); });
  EXPECT_FALSE(answer.get());
}

}  // namespace
}  // namespace korvenal
