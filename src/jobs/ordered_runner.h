#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/types.h"
#include "jobs/worker_pool.h"

// Runs tasks on worker threads and hands their outcomes back in the order the tasks came,
// whatever order they finish in: a list is the same with one worker or many.
//
//   run_ordered<Task, Outcome>(workers, window, next, work, release);
//
// - next(): on the calling thread; the next task, or none when there are no more. It is
//   asked for a task only while fewer than window tasks are taken and not yet released, so
//   what waits is bounded however many tasks there are (memory: window tasks and outcomes).
// - work(task): on a worker thread, for one task at a time per worker; gives its outcome.
//   Tasks run side by side, so work touches nothing shared without its own lock. An
//   exception from work is carried to the calling thread and raised there, in its turn.
// - release(task, outcome): on the calling thread, once per task, in the order next gave
//   them, as soon as the outcome of that task and of all before it are in. It gives true to
//   go on; false ends the run there (the output took no more, say): nothing more is taken
//   or released, and the workers only finish the task each holds.
// - idle(): when given, on the calling thread at least every idle_period while it waits for
//   an outcome (and once before each wait), so that it can keep a status line alive; it
//   changes nothing of the order.
// Gives true when every task was released, false when release ended the run. Everything
// has run when it returns. An exception from next, release or work stops the run: the
// workers finish what they hold, and the exception goes on.
//
// The workers are threads of a WorkerPool, taken as the tasks queue up and given back when
// there is none left for them (a large file's engines may then have them); given a count
// of workers, the run has a pool of its own. A pool that has no thread to give is no
// failure: the calling thread then does the work, in the same order, with the same outcomes.
template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release);
template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release,
                 const std::function<void()>& idle, std::chrono::milliseconds idle_period);
template <class Task, class Outcome>
bool run_ordered(WorkerPool& pool, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release,
                 const std::function<void()>& idle, std::chrono::milliseconds idle_period);

// The window the companions give per worker: wide enough that the other workers go on
// through hundreds of small files while one works through a large one, and still a few
// hundred KiB of tasks and outcomes.
inline constexpr int32 kWindowPerWorker = 256;

namespace ordered_runner_detail {

template <class Task, class Outcome>
class Runner {
 public:
  Runner(WorkerPool& pool, int32 window, const std::function<Outcome(Task&)>& work)
      : pool_(pool), work_(work), slots_(static_cast<size_t>(window < 1 ? 1 : window)) {}

  // Every worker has left the runner when it is gone.
  ~Runner() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    // Tasks no worker took yet are dropped: the run has ended.
    queue_.clear();
    to_caller_.wait(lock, [&] { return workers_ == 0; });
  }

  bool run(const std::function<std::optional<Task>()>& next,
           const std::function<bool(Task&, Outcome&)>& release,
           const std::function<void()>& idle = {},
           std::chrono::milliseconds idle_period = std::chrono::milliseconds(50)) {
    const uint64 window = slots_.size();
    bool exhausted = false;
    for (;;) {
      while (!exhausted && taken_ - released_ < window) {
        std::optional<Task> task = next();
        if (!task) {
          exhausted = true;
          break;
        }
        Slot& slot = slot_of(taken_);
        slot.task = std::move(task);
        queue(taken_++);
      }
      if (released_ == taken_) return true;
      Slot& slot = slot_of(released_);
      wait_for(slot, idle, idle_period);
      if (slot.error) std::rethrow_exception(slot.error);
      if (!release(*slot.task, *slot.outcome)) return false;
      slot.task.reset();
      slot.outcome.reset();
      std::lock_guard<std::mutex> lock(mutex_);
      slot.state = State::empty;
      ++released_;
    }
  }

 private:
  enum class State : uint8 { empty, waiting, running, done };
  struct Slot {
    State state = State::empty;
    std::optional<Task> task;
    std::optional<Outcome> outcome;
    std::exception_ptr error;
  };

  Slot& slot_of(uint64 sequence) { return slots_[sequence % slots_.size()]; }

  // Queues a task, and gets one more worker from the pool while the queue holds more tasks
  // than the workers have hands free: a run of one file takes one thread, and leaves the
  // rest of the pool to that file's engines.
  void queue(uint64 sequence) {
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot_of(sequence).state = State::waiting;
      queue_.push_back(sequence);
      more = queue_.size() > static_cast<size_t>(workers_ - busy_) && workers_ < pool_.most();
      if (more) ++workers_;
    }
    if (more && !pool_.offer([this] { serve(); })) {
      std::lock_guard<std::mutex> lock(mutex_);
      --workers_;
    }
  }

  // Until the slot's outcome is in. With no worker at all (the pool has no thread to give)
  // the calling thread works through the queue itself, oldest first.
  void wait_for(Slot& slot, const std::function<void()>& idle,
                std::chrono::milliseconds idle_period) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (slot.state != State::done) {
      if (workers_ == 0) {
        const uint64 sequence = take_task();
        lock.unlock();
        work_on(sequence);
        lock.lock();
        continue;
      }
      // Asleep until there is a batch to release and room to refill, not at each
      // outcome: a wake-up per file would cost as much as checking a small one.
      const auto ready = [&] { return caller_should_run() || workers_ == 0; };
      caller_waiting_ = true;
      if (!idle) {
        to_caller_.wait(lock, ready);
      } else {
        while (!ready()) {
          lock.unlock();
          idle();
          lock.lock();
          (void)to_caller_.wait_for(lock, idle_period, ready);
        }
      }
      caller_waiting_ = false;
    }
  }

  // Under the lock: the oldest outcome is in and the workers are down to half the window's
  // tasks, so that the caller can release a run of outcomes and refill in one go while the
  // workers still have tasks in hand.
  bool caller_should_run() {
    return slot_of(released_).state == State::done && queue_.size() <= slots_.size() / 2;
  }

  // Under the lock, after a worker took a task or finished one.
  void wake_caller_if_ready() {
    if (caller_waiting_ && caller_should_run()) to_caller_.notify_one();
  }

  // Under the lock: the oldest task waiting, now running.
  uint64 take_task() {
    const uint64 sequence = queue_.front();
    queue_.pop_front();
    slot_of(sequence).state = State::running;
    return sequence;
  }

  // The slot is this thread's alone until it is marked done.
  void work_on(uint64 sequence) {
    Slot& slot = slot_of(sequence);
    try {
      slot.outcome.emplace(work_(*slot.task));
    } catch (...) {
      slot.error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    slot.state = State::done;
    wake_caller_if_ready();
  }

  // A worker, on a thread of the pool: takes tasks while there are any, then gives the
  // thread back to the pool, where a large file's engines may have it.
  void serve() {
    for (;;) {
      uint64 sequence = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || queue_.empty()) {
          --workers_;
          // Under the lock, so that the runner is not gone before this worker is done
          // with it: the caller may be waiting for its last worker, or for work to do.
          to_caller_.notify_all();
          return;
        }
        sequence = take_task();
        ++busy_;
        wake_caller_if_ready();
      }
      work_on(sequence);
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
  }

  WorkerPool& pool_;
  const std::function<Outcome(Task&)>& work_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable to_caller_;
  std::deque<uint64> queue_;  // sequence numbers waiting for a worker, oldest first
  uint64 taken_ = 0;
  uint64 released_ = 0;
  int32 workers_ = 0;  // workers running on the pool's threads, or handed to it
  int32 busy_ = 0;     // of those, the ones at work on a task
  bool caller_waiting_ = false;
  bool stopping_ = false;
};

}  // namespace ordered_runner_detail

template <class Task, class Outcome>
bool run_ordered(WorkerPool& pool, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release,
                 const std::function<void()>& idle, std::chrono::milliseconds idle_period) {
  ordered_runner_detail::Runner<Task, Outcome> runner(pool, window, work);
  return runner.run(next, release, idle, idle_period);
}

template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release) {
  WorkerPool pool(workers < 1 ? 1 : workers);
  ordered_runner_detail::Runner<Task, Outcome> runner(pool, window, work);
  return runner.run(next, release);
}

template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release,
                 const std::function<void()>& idle, std::chrono::milliseconds idle_period) {
  WorkerPool pool(workers < 1 ? 1 : workers);
  return run_ordered<Task, Outcome>(pool, window, next, work, release, idle, idle_period);
}
