// Crashes arrive as SIGSEGV or SIGBUS. The handler runs on an alternate signal stack, so
// that it still has room after the thread's own stack has overflowed.

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include "platform/crash.h"

namespace platform {
namespace {

CrashReporter crash_reporter = nullptr;

// The lowest address of the main thread's stack, taken at installation: a fault just below
// it is the stack running out.
uint64 stack_low = 0;

// A fault this close to the stack pointer is the stack running into its guard: pushes and
// calls write just below the stack pointer, and a frame's locals lie within its size.
constexpr uint64 kStackPointerReach = 64 * 1024;
// How far below the stack's lowest address the kernel's guard gap may reach.
constexpr uint64 kGuardReach = 1024 * 1024;

bool is_stack_overflow(uint64 fault, uint64 stack_pointer) {
  const uint64 distance = fault > stack_pointer ? fault - stack_pointer : stack_pointer - fault;
  if (distance <= kStackPointerReach) return true;
  return stack_low != 0 && fault < stack_low + kStackPointerReach &&
         fault + kGuardReach >= stack_low;
}

// Runs inside the signal handler. It may not return into the faulting code, and what it
// calls may not rely on the C library being in a sound state: the reporter writes with
// plain write() calls; symbol decoding allocates and is best effort.
void on_fault(int /*signal*/, siginfo_t* info, void* raw_context) {
  // A second fault while reporting the first would otherwise start the report again (or
  // loop): end at once with the crash status.
  static volatile sig_atomic_t reporting = 0;
  if (reporting) _exit(1);
  reporting = 1;
  const auto* context = static_cast<const ucontext_t*>(raw_context);
  const uint64 fault = reinterpret_cast<uint64>(info->si_addr);
  const uint64 stack_pointer = static_cast<uint64>(context->uc_mcontext.gregs[REG_RSP]);
  crash_reporter(is_stack_overflow(fault, stack_pointer) ? CrashKind::StackOverflow
                                                         : CrashKind::AccessViolation,
                 fault, context);
  _exit(1);
}

// The lowest address the thread's stack may grow to: its top (near this frame) less the
// stack size limit. Close enough for a test that allows a margin either side, and cheaper
// than asking the C library, which reads the process's memory map for it.
void take_stack_bounds() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const volatile char here = 0;
  const uint64 top = reinterpret_cast<uint64>(&here);
  if (limit.rlim_cur < top) stack_low = top - limit.rlim_cur;
}

}  // namespace

void install_crash_handler(CrashReporter reporter) {
  crash_reporter = reporter;
  take_stack_bounds();
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  // SA_NODEFER: a fault inside the handler reaches it again (and ends the process with the
  // crash status) instead of being blocked and killing it with the signal.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

void reserve_crash_stack(uint32 bytes) {
  // The alternate stack belongs to the calling thread and lives as long as the process.
  // At least 64 KiB: SIGSTKSZ is not a constant on this C library, and the reporter also
  // decodes symbols, which takes more than a bare handler. Pages never touched cost nothing.
  const size_t size = bytes < 256 * 1024 ? 256 * 1024 : bytes;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) munmap(memory, size);
}

void install_invalid_parameter_handler(InvalidParameterReporter /*reporter*/) {
  // The C library here reports bad arguments through errno alone.
}

void exit_now(int32 status) {
  _exit(status);
}

}  // namespace platform
