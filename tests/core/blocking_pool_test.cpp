#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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

}  // namespace
}  // namespace korvenal
