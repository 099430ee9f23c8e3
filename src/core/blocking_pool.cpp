#include "core/blocking_pool.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace korvenal {
namespace {

constexpr auto kAwait = asio::experimental::as_tuple(asio::use_awaitable);

// What a job and the task waiting for it share. It holds nothing of the runtime except the
// waker, which the waiting task takes back before it goes: a job that ends after the runtime is
// gone finds no waker and touches only this.
struct HandOff {
  std::mutex mutex;
  bool done = false;
  std::function<void()> wake;
};

// Takes the waker back when the waiting task ends, however it ends (the runtime's end included).
class WakerGuard {
 public:
  explicit WakerGuard(std::shared_ptr<HandOff> hand_off) : hand_off_(std::move(hand_off)) {}
  WakerGuard(const WakerGuard&) = delete;
  WakerGuard& operator=(const WakerGuard&) = delete;
  ~WakerGuard() {
    std::function<void()> waker;
    std::lock_guard lock(hand_off_->mutex);
    waker = std::exchange(hand_off_->wake, nullptr);
  }

 private:
  std::shared_ptr<HandOff> hand_off_;
};

bool is_done(HandOff& hand_off) {
  std::lock_guard lock(hand_off.mutex);
  return hand_off.done;
}

// Runs on a strand: the waker's cancel cannot race the wait, and a job that ends before the wait
// begins is seen by the check before it.
asio::awaitable<bool> wait_on_strand(BlockingPool& pool, std::function<void()> job,
                                     std::chrono::steady_clock::time_point deadline) {
  const auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
  auto hand_off = std::make_shared<HandOff>();
  hand_off->wake = [executor, weak_timer = std::weak_ptr(timer)] {
    asio::post(executor, [weak_timer] {
      if (auto timer = weak_timer.lock()) timer->cancel();
    });
  };
  const WakerGuard guard(hand_off);
  pool.post([hand_off, job = std::move(job)] {
    job();
    std::lock_guard lock(hand_off->mutex);
    hand_off->done = true;
    if (hand_off->wake) hand_off->wake();
  });
  if (!is_done(*hand_off)) co_await timer->async_wait(kAwait);
  co_return is_done(*hand_off);
}

}  // namespace

asio::awaitable<bool> run_blocking(BlockingPool& pool, std::function<void()> job,
                                   std::chrono::steady_clock::time_point deadline) {
  const auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::co_spawn(asio::make_strand(executor),
                                    wait_on_strand(pool, std::move(job), deadline),
                                    asio::use_awaitable);
}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_time)
    : max_threads_(max_threads), idle_time_(idle_time) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_gone_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (jobs_.size() > idle_ && threads_ < max_threads_) {
    ++threads_;
    std::thread([this] { work(); }).detach();
  }
  wake_.notify_one();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait_for(lock, idle_time_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (jobs_.empty()) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  if (--threads_ == 0) all_gone_.notify_all();
}

BlockingPool& BlockingPool::shared() {
  static auto* pool = new BlockingPool();
  return *pool;
}

}  // namespace korvenal
