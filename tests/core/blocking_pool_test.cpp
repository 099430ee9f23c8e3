#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace korvenal {
namespace {

using namespace std::chrono_literals;

// Jobs that each hold a thread until released, counting how many have started.
struct HeldJobs {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  bool released = false;

  std::function<void()> job() {
    return [this] {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait_for(lock, 10s, [this] { return released; });
      ++finished;
      changed.notify_all();
    };
  }
  bool wait_until(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, condition);
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(BlockingPool, EveryWaitingJobGetsAThreadOfItsOwn) {
  BlockingPool pool(64, 100ms);
  HeldJobs held;
  for (int i = 0; i < 32; ++i) pool.post(held.job());
  EXPECT_TRUE(held.wait_until([&] { return held.started == 32; }))
      << "only " << held.started << " of 32 blocked jobs started";
  held.release();
  EXPECT_TRUE(held.wait_until([&] { return held.finished == 32; }));
}

TEST(BlockingPool, JobsPastTheCeilingWaitForAThread) {
  BlockingPool pool(2, 100ms);
  HeldJobs held;
  for (int i = 0; i < 3; ++i) pool.post(held.job());
  ASSERT_TRUE(held.wait_until([&] { return held.started == 2; }));
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(held.mutex);
    EXPECT_EQ(held.started, 2);
  }
  held.release();
  EXPECT_TRUE(held.wait_until([&] { return held.finished == 3; }));
}

TEST(BlockingPool, IdleThreadsLeaveAndNewOnesCome) {
  BlockingPool pool(4, 10ms);
  HeldJobs held;
  held.release();
  pool.post(held.job());
  ASSERT_TRUE(held.wait_until([&] { return held.finished == 1; }));
  std::this_thread::sleep_for(50ms);  // the thread has idled out
  pool.post(held.job());
  EXPECT_TRUE(held.wait_until([&] { return held.finished == 2; }));
}

using Clock = std::chrono::steady_clock;

// Runs run_blocking with the job on a runtime of its own and gives its answer.
bool run_blocking_on_pool(BlockingPool& pool, std::function<void()> job, Clock::duration wait) {
  asio::thread_pool runtime(2);
  return asio::co_spawn(runtime, run_blocking(pool, std::move(job), Clock::now() + wait),
                        asio::use_future)
      .get();
}

TEST(RunBlocking, AJobThatEndsInTimeIsReportedDoneAtOnce) {
  BlockingPool pool(4, 100ms);
  auto written = std::make_shared<int>(0);
  const auto began = Clock::now();
  EXPECT_TRUE(run_blocking_on_pool(
      pool, [written] { *written = 7; }, 60s));
  EXPECT_EQ(*written, 7);
  EXPECT_LT(Clock::now() - began, 30s);  // woken by the job, not by the deadline
}

TEST(RunBlocking, AJobStillRunningAtTheDeadlineIsLeftBehind) {
  BlockingPool pool(4, 100ms);
  HeldJobs held;
  EXPECT_FALSE(run_blocking_on_pool(pool, held.job(), 50ms));
  EXPECT_EQ(held.finished, 0);
  held.release();
}

// The runtime that waited is gone before the job ends: the job's end must touch nothing of it
// (AddressSanitizer watches this), whether the wait had given up or was still on.
TEST(RunBlocking, AJobOutlivesTheRuntimeThatWaitedForIt) {
  const struct {
    const char* name;
    Clock::duration wait;
  } cases[] = {{"abandoned at the deadline", 20ms}, {"runtime ended mid-wait", 60s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldJobs held;
    {
      BlockingPool pool(4, 100ms);
      {
        auto runtime = std::make_unique<asio::io_context>();
        asio::co_spawn(*runtime, run_blocking(pool, held.job(), Clock::now() + c.wait),
                       asio::detached);
        runtime->run_for(100ms);  // either the deadline has passed or the wait is still on
        ASSERT_TRUE(held.wait_until([&] { return held.started == 1; }));
      }
      held.release();
    }  // the pool has seen the job to its end
    EXPECT_EQ(held.finished, 1);
  }
}

}  // namespace
}  // namespace korvenal
