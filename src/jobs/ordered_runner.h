#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/types.h"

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
// workers finish what they hold and are joined, and the exception goes on.
template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release);
template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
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
  Runner(int32 workers, int32 window, const std::function<Outcome(Task&)>& work)
      : work_(work), slots_(static_cast<size_t>(window < 1 ? 1 : window)) {
    const int32 count = workers < 1 ? 1 : workers;
    threads_.reserve(static_cast<size_t>(count));
    for (int32 i = 0; i < count; ++i) threads_.emplace_back([this] { serve(); });
  }

  ~Runner() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      // Tasks no worker took yet are dropped: the run has ended.
      queue_.clear();
    }
    to_workers_.notify_all();
    for (std::thread& thread : threads_) thread.join();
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
        std::lock_guard<std::mutex> lock(mutex_);
        slot.state = State::waiting;
        queue_.push_back(taken_++);
        to_workers_.notify_one();
      }
      if (released_ == taken_) return true;
      Slot& slot = slot_of(released_);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (slot.state != State::done) {
          // Asleep until there is a batch to release and room to refill, not at each
          // outcome: a wake-up per file would cost as much as checking a small one.
          const auto ready = [&] { return caller_should_run(); };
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

  void serve() {
    for (;;) {
      uint64 sequence = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        to_workers_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        sequence = queue_.front();
        queue_.pop_front();
        slot_of(sequence).state = State::running;
        wake_caller_if_ready();
      }
      // The slot is this worker's alone until it is marked done.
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
  }

  const std::function<Outcome(Task&)>& work_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable to_workers_;
  std::condition_variable to_caller_;
  std::deque<uint64> queue_;  // sequence numbers waiting for a worker, oldest first
  uint64 taken_ = 0;
  uint64 released_ = 0;
  bool caller_waiting_ = false;
  bool stopping_ = false;
};

}  // namespace ordered_runner_detail

template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release) {
  ordered_runner_detail::Runner<Task, Outcome> runner(workers, window, work);
  return runner.run(next, release);
}

template <class Task, class Outcome>
bool run_ordered(int32 workers, int32 window, const std::function<std::optional<Task>()>& next,
                 const std::function<Outcome(Task&)>& work,
                 const std::function<bool(Task&, Outcome&)>& release,
                 const std::function<void()>& idle, std::chrono::milliseconds idle_period) {
  ordered_runner_detail::Runner<Task, Outcome> runner(workers, window, work);
  return runner.run(next, release, idle, idle_period);
}
