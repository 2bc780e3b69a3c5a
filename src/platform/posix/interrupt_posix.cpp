#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/posix/posix_internal.h"

namespace platform {

namespace {

// Read by the signal handler: plain data, changed only with the handler shut out by
// `armed` being clear.
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t under_way = 0;
int erase_descriptor = -1;
char erase_bytes[kInterruptEraseMax];
int32 erase_size = 0;

// The file to remove on the way out. Lock-free, so that the handler may take it: whoever
// takes it first removes it, once.
std::atomic<bool> removal_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
char removal_path[PATH_MAX];

// SIGQUIT's default action also dumps core; it keeps it.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls (write, poll), no allocation, no stdio, no locks.
void write_erase() {
  if (!armed) return;
  armed = 0;
  int32 done = 0;
  while (done < erase_size) {
    const ssize_t wrote =
        write(erase_descriptor, erase_bytes + done, static_cast<size_t>(erase_size - done));
    if (wrote > 0) {
      done += static_cast<int32>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A terminal left non-blocking and full for the moment: wait for room.
      struct pollfd room = {erase_descriptor, POLLOUT, 0};
      if (poll(&room, 1, -1) < 0 && errno != EINTR) break;
    } else {
      break;  // a terminal gone with the hang-up takes nothing more
    }
  }
}

// Only async-signal-safe calls (unlink), no allocation, no stdio, no locks.
void remove_armed() {
  if (removal_armed.exchange(false)) unlink(removal_path);
}

// The signal again, now with its default action and no longer blocked: the process ends by
// it, exactly as without our handler. Async-signal-safe (sigaction, sigprocmask, raise).
void raise_with_default_action(int signal_number) {
  struct sigaction default_action;
  memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t this_one;
  sigemptyset(&this_one);
  sigaddset(&this_one, signal_number);
  sigprocmask(SIG_UNBLOCK, &this_one, nullptr);
  raise(signal_number);
}

// Runs wherever the run happens to be: only async-signal-safe calls (write, unlink,
// sigaction, sigprocmask, raise), no allocation, no stdio, no locks.
void on_interrupt(int signal_number) {
  under_way = 1;
  const int saved_errno = errno;
  write_erase();
  remove_armed();
  errno = saved_errno;
  raise_with_default_action(signal_number);
}

// Runs f with the interrupts held back, so that the handler cannot do the same work at once.
template <class F>
void with_interrupts_held(F f) {
  sigset_t interrupts;
  sigset_t before;
  sigemptyset(&interrupts);
  for (const int signal_number : kSignals) sigaddset(&interrupts, signal_number);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  f();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void install_interrupt_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal_number : kSignals) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) != 0) continue;
    // Ignored by whoever started us (nohup, a background job): it stays ignored.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // The other three wait while one is handled, so the erase is written once.
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

void arm_interrupt_erase(Handle handle, const char* bytes, int32 size) noexcept {
  armed = 0;
  if (size < 0 || size > kInterruptEraseMax) return;
  // The compiler keeps the bytes' copy between the two: the handler never sees half of it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  memcpy(erase_bytes, bytes, static_cast<size_t>(size));
  erase_size = size;
  erase_descriptor = static_cast<int>(handle);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
}

void disarm_interrupt_erase() noexcept {
  armed = 0;
}

void erase_armed_line() noexcept {
  // The interrupts wait meanwhile, so the erase is written once.
  with_interrupts_held(write_erase);
}

bool arm_interrupt_removal(const String& path) {
  removal_armed = false;
  if (path.size() >= sizeof removal_path || path.find('\0') != String::npos) return false;
  memcpy(removal_path, path.c_str(), path.size() + 1);
  // The path is whole before the handler may take it.
  removal_armed.store(true, std::memory_order_seq_cst);
  return true;
}

void disarm_interrupt_removal() noexcept {
  removal_armed = false;
}

void remove_armed_file() noexcept {
  const int saved_errno = errno;
  remove_armed();
  errno = saved_errno;
}

void end_by_broken_pipe() noexcept {
  if (!posix::broken_pipe_signal_at_start()) return;
  with_interrupts_held([] {
    write_erase();
    remove_armed();
  });
  raise_with_default_action(SIGPIPE);
}

bool interrupt_under_way() noexcept {
  return under_way != 0;
}

}  // namespace platform
