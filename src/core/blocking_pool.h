// Threads for blocking calls (the system resolver), so the runtime's threads never wait on them.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace korvenal {

// Grows a thread whenever more jobs wait than threads are idle, up to a ceiling, and lets a
// thread go after it has idled for a while: a slow job never holds up the ones behind it.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds idle_time = std::chrono::seconds(10));
  ~BlockingPool();  // waits for the jobs taken to end
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::function<void()> job);

  // The process-wide pool; never destroyed, since abandoned jobs may still be running on it.
  static BlockingPool& shared();

 private:
  void work();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_time_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Runs the job on the pool and waits for it on the caller's executor until the deadline: true
// when it finished in time. A job left behind runs to its end, may outlive the runtime that
// waited for it, and must own whatever it writes.
asio::awaitable<bool> run_blocking(BlockingPool& pool, std::function<void()> job,
                                   std::chrono::steady_clock::time_point deadline);

}  // namespace korvenal
