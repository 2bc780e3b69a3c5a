#include "jobs/ordered_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct RunRecord {
  std::vector<int32> released;
  int32 most_outstanding = 0;  // taken from next() and not yet released, at most
  int32 most_running = 0;      // in work() at once, at most
};

// Runs count tasks; task i's work sleeps delay(i) milliseconds and gives i * 10.
template <class Delay>
RunRecord run_tasks(int32 workers, int32 window, int32 count, Delay delay) {
  RunRecord run;
  int32 taken = 0;
  std::atomic<int32> running{0};
  std::atomic<int32> most_running{0};
  run_ordered<int32, int32>(
      workers, window,
      [&]() -> std::optional<int32> {
        if (taken == count) return std::nullopt;
        const int32 outstanding = taken + 1 - static_cast<int32>(run.released.size());
        run.most_outstanding = std::max(run.most_outstanding, outstanding);
        return taken++;
      },
      [&](int32& task) {
        const int32 now = ++running;
        int32 seen = most_running.load();
        while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(task)));
        --running;
        return task * 10;
      },
      [&](int32& task, int32& outcome) {
        EXPECT_EQ(outcome, task * 10);
        run.released.push_back(task);
        return true;
      });
  run.most_running = most_running.load();
  return run;
}

std::vector<int32> upto(int32 count) {
  std::vector<int32> all;
  for (int32 i = 0; i < count; ++i) all.push_back(i);
  return all;
}

TEST(OrderedRunner, ReleasesInTheOrderTasksCameWhateverOrderTheyFinish) {
  struct Case {
    int32 workers;
    int32 window;
  };
  for (const Case c : {Case{1, 1}, Case{1, 4}, Case{2, 8}, Case{8, 32}, Case{8, 3}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, window " << c.window);
    // The early tasks take longest: with several workers, later ones finish first.
    const RunRecord run =
        run_tasks(c.workers, c.window, 40, [](int32 i) { return i < 4 ? 30 - 5 * i : 0; });
    EXPECT_EQ(run.released, upto(40));
  }
}

TEST(OrderedRunner, HoldsNoMoreThanTheWindowAndRunsNoMoreThanTheWorkers) {
  struct Case {
    int32 workers;
    int32 window;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{4, 6}, Case{3, 12}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, window " << c.window);
    // The first task stands still: the rest pile up behind it, up to the window.
    const RunRecord run =
        run_tasks(c.workers, c.window, 50, [](int32 i) { return i == 0 ? 40 : 1; });
    EXPECT_EQ(run.released, upto(50));
    EXPECT_EQ(run.most_outstanding, c.window);
    EXPECT_LE(run.most_running, c.workers);
  }
}

TEST(OrderedRunner, NoTasksNoRelease) {
  const RunRecord run = run_tasks(4, 8, 0, [](int32) { return 0; });
  EXPECT_TRUE(run.released.empty());
}

TEST(OrderedRunner, AFailingTaskFailsTheRunInItsTurn) {
  std::vector<int32> released;
  int32 taken = 0;
  const auto run = [&] {
    run_ordered<int32, int32>(
        4, 8,
        [&]() -> std::optional<int32> {
          if (taken == 20) return std::nullopt;
          return taken++;
        },
        [](int32& task) {
          if (task == 5) throw std::runtime_error("task 5");
          return task;
        },
        [&](int32& task, int32&) {
          released.push_back(task);
          return true;
        });
  };
  EXPECT_THROW(run(), std::runtime_error);
  // Everything before it was released, in order; nothing after it.
  EXPECT_EQ(released, upto(5));
}

// The output took no more (a closed pipe, say): a release that says so ends the run at once,
// with nothing more taken than the window already held and nothing more released.
TEST(OrderedRunner, AReleaseThatSaysStopEndsTheRun) {
  std::vector<int32> released;
  int32 taken = 0;
  const bool whole = run_ordered<int32, int32>(
      2, 4,
      [&]() -> std::optional<int32> {
        if (taken == 1000) return std::nullopt;
        return taken++;
      },
      [](int32& task) { return task; },
      [&](int32& task, int32&) {
        released.push_back(task);
        return task != 5;
      });
  EXPECT_FALSE(whole);
  EXPECT_EQ(released, upto(6));
  EXPECT_LE(taken, 6 + 4);
}

}  // namespace

namespace {

// A worker that finishes only once the calling thread has been idle a few times: the run
// ends only if idle() is called while the caller waits, and on the caller's thread.
TEST(OrderedRunner, IdleIsCalledOnTheCallingThreadWhileItWaits) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int32> idles{0};
  bool idle_elsewhere = false;
  std::vector<int32> released;
  int32 taken = 0;
  run_ordered<int32, int32>(
      2, 4,
      [&]() -> std::optional<int32> {
        if (taken == 6) return std::nullopt;
        return taken++;
      },
      [&](int32& task) {
        // Task 0 waits for the idles (10 s at most, so that a fault fails and never hangs).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (task == 0 && idles.load() < 5 && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return task;
      },
      [&](int32& task, int32&) {
        released.push_back(task);
        return true;
      },
      [&] {
        if (std::this_thread::get_id() != caller) idle_elsewhere = true;
        ++idles;
      },
      std::chrono::milliseconds(1));
  EXPECT_GE(idles.load(), 5);
  EXPECT_FALSE(idle_elsewhere);
  EXPECT_EQ(released, upto(6));
}

TEST(OrderedRunner, APoolWithNoThreadToGiveLeavesTheWorkToTheCallingThread) {
  // A pool whose threads the system refused, or that has none: the same outcomes, in the
  // same order, all worked out on the calling thread.
  for (const int32 window : {1, 3, 16}) {
    SCOPED_TRACE(testing::Message() << "window " << window);
    WorkerPool pool(0);
    const std::thread::id caller = std::this_thread::get_id();
    int32 taken = 0;
    std::vector<int32> released;
    bool all_on_caller = true;
    const bool whole = run_ordered<int32, int32>(
        pool, window,
        [&]() -> std::optional<int32> {
          if (taken == 20) return std::nullopt;
          return taken++;
        },
        [&](int32& task) {
          all_on_caller = all_on_caller && std::this_thread::get_id() == caller;
          return task * 10;
        },
        [&](int32& task, int32& outcome) {
          EXPECT_EQ(outcome, task * 10);
          released.push_back(task);
          return true;
        },
        {}, std::chrono::milliseconds(50));
    EXPECT_TRUE(whole);
    EXPECT_TRUE(all_on_caller);
    EXPECT_EQ(released, upto(20));
  }
}

}  // namespace
