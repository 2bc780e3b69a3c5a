#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/types.h"

// The threads of one job, -j N of them at most, shared by everything in it that works
// side by side: the ordered runner's workers and the engine crews of large files. A thread
// is started only when a job is offered and none is idle, and then lives until the pool
// ends; so the job never runs more than N threads besides the calling one, however its
// work is split.
//
// A job is handed over at once or not at all: offer() never queues, so a caller that waits
// for its helpers cannot wait for a thread that is busy waiting for it. A thread the system
// refuses to start is no failure: from then on the pool lives with the threads it has, and
// the caller does the work itself.
class WorkerPool {
 public:
  explicit WorkerPool(int32 most);
  // Waits for the jobs in hand; each must end by itself.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs job on a thread of the pool: an idle one, else a new one while the pool holds
  // fewer than its most. False when neither can be had: the job is not run. A job must
  // not raise.
  bool offer(std::function<void()> job);

  int32 most() const { return most_; }

  // Until every thread the pool started is idle: a job that has ended has not given its
  // thread back yet, so that the next offer may still find it busy.
  void wait_idle();

 private:
  void serve(std::function<void()> job);

  const int32 most_;
  std::mutex mutex_;
  std::condition_variable handed_over_;
  std::condition_variable idle_changed_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> handed_;  // each for one of the idle threads
  int32 idle_ = 0;                            // idle threads not yet handed a job
  bool refused_ = false;                      // the system refused a thread: start no more
  bool stopping_ = false;
};
