/*
 * offer() hands a job to an idle thread through handed_, or starts a thread with it as its first
 * job. serve() runs each job, then counts its thread idle and waits for a handed job or for
 * stopping_.
 */
#include "jobs/worker_pool.h"

#include <system_error>

WorkerPool::WorkerPool(int32 most) : most_(most < 0 ? 0 : most) {
  threads_.reserve(static_cast<size_t>(most_));
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  handed_over_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::offer(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_ > 0) {
    // The idle count drops here, not in the thread, so two offers never count on one idle thread.
    --idle_;
    handed_.push_back(std::move(job));
    handed_over_.notify_one();
    return true;
  }
  if (refused_ || static_cast<int32>(threads_.size()) >= most_) return false;
  try {
    threads_.emplace_back([this, first = std::move(job)]() mutable { serve(std::move(first)); });
  } catch (const std::system_error&) {
    // Out of threads (a process limit, say): the work goes on on those there are.
    refused_ = true;
    return false;
  }
  return true;
}

void WorkerPool::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_changed_.wait(
      lock, [&] { return handed_.empty() && idle_ == static_cast<int32>(threads_.size()); });
}

void WorkerPool::serve(std::function<void()> job) {
  for (;;) {
    job();
    job = nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    ++idle_;
    idle_changed_.notify_all();
    handed_over_.wait(lock, [&] { return stopping_ || !handed_.empty(); });
    // A job handed before stopping_ is still run; a thread leaves only when none waits.
    if (handed_.empty()) return;  // stopping, and nothing handed over
    job = std::move(handed_.front());
    handed_.pop_front();
  }
}
