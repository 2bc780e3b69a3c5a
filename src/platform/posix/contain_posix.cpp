// Contained runs: code that may fault, abort, call exit() or hang (the symbol library under
// memory pressure, or anything at all after a crash) is run so that any of these ends the
// run, not the process. The way back is a siglongjmp from the signal or exit hook to the
// landing of the innermost run; what the abandoned code held (memory, locks) is given up,
// so the caller must not trust that code's state again.
//
// Outside a crash the outermost run also gets a stack of its own, so that a process started
// under a small stack limit still has room for the symbol library, whose line-table reader
// alone takes more than 64 KiB.

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/contain.h"
#include "platform/posix/posix_internal.h"

namespace platform {
namespace {

constexpr int kMaxDepth = 8;
sigjmp_buf landings[kMaxDepth];
volatile sig_atomic_t depth = 0;
volatile sig_atomic_t crash_stack_in_use = 0;
// Standard error as it was before a quiet run sent it to /dev/null; -1 when not diverted.
volatile int saved_stderr = -1;
struct sigaction abort_before;

// The stack of the outermost run: 1 MiB above a guard page, mapped at first need. Pages
// never touched cost nothing but address space.
constexpr size_t kRunStackSize = 1024 * 1024;
char* run_stack = nullptr;
bool run_stack_tried = false;
ucontext_t caller_context;
ucontext_t run_context;
ContainedCall current_call = nullptr;
void* current_data = nullptr;

void restore_stderr() {
  const int saved = saved_stderr;
  if (saved < 0) return;
  saved_stderr = -1;
  dup2(saved, 2);
  close(saved);
}

// The symbol library prints its own complaints (and glibc its assertion texts) on standard
// error; a report must carry nothing but its own lines.
void divert_stderr() {
  if (saved_stderr >= 0) return;
  const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 2) < 0) {
    if (null >= 0) close(null);
    close(saved);
    return;
  }
  close(null);
  saved_stderr = saved;
}

void on_abort(int signal) {
  posix::escape_contained_run();
  // Not inside a contained run: the abort takes its usual course.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// glibc's error() ends the process with exit(); libdw calls it when an allocation fails.
void on_exit_inside_run() {
  posix::escape_contained_run();
}

void run_current_call() {
  current_call(current_data);
}

// Runs the current call on the run stack when there is one; false when there is none.
bool call_on_run_stack() {
  if (!run_stack_tried) {
    run_stack_tried = true;
    const long page = sysconf(_SC_PAGESIZE);
    void* memory = mmap(nullptr, kRunStackSize + static_cast<size_t>(page), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory != MAP_FAILED) {
      // The lowest page stays inaccessible: running off the end faults instead of writing
      // over whatever lies below.
      mprotect(memory, static_cast<size_t>(page), PROT_NONE);
      run_stack = static_cast<char*>(memory) + page;
    }
  }
  if (run_stack == nullptr || getcontext(&run_context) != 0) return false;
  run_context.uc_stack.ss_sp = run_stack;
  run_context.uc_stack.ss_size = kRunStackSize;
  run_context.uc_link = &caller_context;
  makecontext(&run_context, run_current_call, 0);
  return swapcontext(&caller_context, &run_context) == 0;
}

bool may_switch_stacks() {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer warns on every stack switch it cannot follow.
  return false;
#else
  return true;
#endif
}

}  // namespace

namespace posix {

void escape_contained_run() {
  const sig_atomic_t level = depth;
  if (level > 0) siglongjmp(landings[level - 1], 1);
}

void note_crash_stack_in_use() {
  crash_stack_in_use = 1;
}

void keep_exit_inside_runs(ExitHookMoment moment) {
  static bool registered[2] = {false, false};
  bool& done = registered[moment == ExitHookMoment::FirstContainedRun ? 1 : 0];
  if (!done) done = atexit(on_exit_inside_run) == 0;
}

}  // namespace posix

namespace {

// The call itself, from the landing of its level; false when it came back through the
// landing. Nothing here is kept in a local across the jump.
[[gnu::noinline]] bool call_from_landing(sig_atomic_t level, ContainedCall call, void* data) {
  current_call = call;
  current_data = data;
  if (sigsetjmp(landings[level], 1) != 0) return false;
  depth = level + 1;
  if (level == 0 && !crash_stack_in_use && may_switch_stacks() && call_on_run_stack()) return true;
  current_call(current_data);
  return true;
}

}  // namespace

bool run_contained(ContainedCall call, void* data, bool quiet) {
  if (!posix::crash_handler_installed())
    misuse_fault("a contained run before the crash handler is installed");
  const sig_atomic_t level = depth;
  if (level >= kMaxDepth) return false;
  if (level == 0) {
    if (!crash_stack_in_use) posix::keep_exit_inside_runs(posix::ExitHookMoment::FirstContainedRun);
    struct sigaction action = {};
    action.sa_handler = on_abort;
    action.sa_flags = SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &abort_before);
  }
  // Only a quiet run that diverts standard error itself puts it back.
  const bool diverts = quiet && saved_stderr < 0;
  if (diverts) divert_stderr();
  const bool completed = call_from_landing(level, call, data);
  depth = level;
  if (diverts || (!completed && level == 0)) restore_stderr();
  if (level == 0) sigaction(SIGABRT, &abort_before, nullptr);
  return completed;
}

}  // namespace platform
