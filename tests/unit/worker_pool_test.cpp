/*
 * Tests that a worker pool runs at most its thread count of jobs at once and gives later jobs to
 * the same threads. HeldJobs hands out jobs that record their thread id and then block, all under
 * one mutex and condition variable, until let_go is called. Each round offers jobs and waits until
 * the taken ones are running. It then releases them, waits in hold_again until they have finished,
 * and calls wait_idle before the next round.
 */
#include "jobs/worker_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Jobs that hold their thread until let go, and the threads they ran on.
class HeldJobs {
 public:
  std::function<void()> job() {
    return [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      threads_.insert(std::this_thread::get_id());
      ++running_;
      changed_.notify_all();
      // The wait releases the lock, so other jobs can enter and count themselves.
      changed_.wait(lock, [&] { return let_go_; });
      --running_;
      changed_.notify_all();
    };
  }
  void wait_running(int32 count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return running_ == count; });
  }
  void let_go() {
    std::lock_guard<std::mutex> lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }
  void hold_again() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Clearing let_go_ only once running_ is zero stops a job that has not yet woken from being
    // held again.
    changed_.wait(lock, [&] { return running_ == 0; });
    let_go_ = false;
  }
  size_t thread_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::thread::id> threads_;
  int32 running_ = 0;
  bool let_go_ = false;
};

TEST(WorkerPool, TakesNoMoreJobsThanThreadsAndReusesIdleOnes) {
  struct Case {
    int32 most;
    int32 offered;
  };
  // With most 0 nothing is ever taken; with most 4 and 9 offered, 4 are taken each round.
  for (const Case c : {Case{0, 2}, Case{1, 3}, Case{3, 3}, Case{4, 9}}) {
    SCOPED_TRACE(testing::Message() << "most " << c.most << ", offered " << c.offered);
    HeldJobs held;
    {
      WorkerPool pool(c.most);
      const int32 taken_at_once = std::min(c.most, c.offered);
      for (int32 round = 0; round < 2; ++round) {
        // Every thread busy: a job beyond the pool's most is refused, never queued.
        int32 taken = 0;
        for (int32 i = 0; i < c.offered; ++i) taken += pool.offer(held.job()) ? 1 : 0;
        EXPECT_EQ(taken, taken_at_once);
        held.wait_running(taken);
        held.let_go();
        held.hold_again();
        pool.wait_idle();
      }
      // The second round ran on the threads of the first.
      EXPECT_EQ(held.thread_count(), static_cast<size_t>(taken_at_once));
    }
  }
}

}  // namespace
