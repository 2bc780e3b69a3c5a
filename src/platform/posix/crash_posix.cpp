// Crashes arrive as SIGSEGV or SIGBUS, SIGILL or SIGFPE. The handler runs on an alternate signal
// stack, so that it still has room after the thread's own stack has overflowed.

#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cstring>

#include "platform/crash.h"
#include "platform/posix/posix_internal.h"

namespace platform {
namespace {

CrashReporter crash_reporter = nullptr;

// The lowest address of the main thread's stack, taken at installation: a fault just below
// it is the stack running out.
uint64 stack_low = 0;

// A fault this far below the stack pointer is the stack running into its guard: pushes and
// calls write just below the stack pointer (a main-thread overflow faults at the stack
// pointer itself), and a frame's locals lie within its size. Above the stack pointer lies
// stack in use, so a fault there is a bad access like any other.
constexpr uint64 kStackPointerReach = 64 * 1024;
// How far below the stack's lowest address the kernel's guard gap may reach.
constexpr uint64 kGuardReach = 1024 * 1024;

bool is_stack_overflow(uint64 fault, uint64 stack_pointer) {
  // At the end of the main thread's stack: in the guard gap, or just above its limit.
  if (stack_low != 0 && fault < stack_low + kStackPointerReach && fault + kGuardReach >= stack_low)
    return true;
  return fault <= stack_pointer && stack_pointer - fault <= kStackPointerReach;
}

// What the crash path needs delivered: the faults and the watchdog's alarm. A parent may
// have started the process with them blocked, and a blocked fault signal kills the process
// without a report (a blocked alarm never gives a hung decoder up).
void unblock_crash_signals() {
  sigset_t needed;
  sigemptyset(&needed);
  sigaddset(&needed, SIGSEGV);
  sigaddset(&needed, SIGBUS);
  sigaddset(&needed, SIGILL);
  sigaddset(&needed, SIGFPE);
  sigaddset(&needed, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &needed, nullptr);
}

// How long a crash report may take before the decoding in it is given up.
constexpr unsigned kWatchdogSeconds = 3;

// A decoder that hangs (on a lock the crashed code held, say) is given up and the report goes
// on without it; the rest of the report gets the same time again. A hang anywhere else ends
// the process with the crash status.
void on_watchdog(int) {
  alarm(kWatchdogSeconds);
  posix::escape_contained_run();
  _exit(1);
}

void start_watchdog() {
  struct sigaction action = {};
  action.sa_handler = on_watchdog;
  action.sa_flags = SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  // Blocked since start-up by whatever ran in between, the alarm would never come.
  unblock_crash_signals();
  alarm(kWatchdogSeconds);
}

// Runs inside the signal handler. It may not return into the faulting code, and what it
// calls may not rely on the C library being in a sound state: the reporter writes with
// plain write() calls; symbol decoding allocates and runs contained.
void on_fault(int signal, siginfo_t* info, void* raw_context) {
  // Sent by another process (kill, sigqueue): no memory access of ours failed, so the
  // signal takes its usual course.
  if (info->si_code <= 0) {
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  // A fault inside a contained run (the symbol library, a crash frame being described) ends
  // that run; the code that started it goes on.
  posix::escape_contained_run();
  // A second fault while reporting the first would otherwise start the report again (or
  // loop): end at once with the crash status.
  static volatile sig_atomic_t reporting = 0;
  if (reporting) _exit(1);
  reporting = 1;
  posix::note_crash_stack_in_use();
  start_watchdog();
  const auto* context = static_cast<const ucontext_t*>(raw_context);
  const uint64 fault = reinterpret_cast<uint64>(info->si_addr);
  const uint64 stack_pointer = static_cast<uint64>(context->uc_mcontext.gregs[REG_RSP]);
  // For SIGILL and SIGFPE si_addr is the faulting instruction. Every SIGFPE that arrives
  // unasked is an integer division's (by zero, or of the least value by -1, which x86
  // reports the same way): floating-point traps stay masked.
  CrashKind kind = CrashKind::AccessViolation;
  if (signal == SIGILL) {
    kind = CrashKind::IllegalInstruction;
  } else if (signal == SIGFPE) {
    kind = CrashKind::IntegerDivideByZero;
  } else if (is_stack_overflow(fault, stack_pointer)) {
    kind = CrashKind::StackOverflow;
  }
  crash_reporter(kind, fault, context);
  _exit(1);
}

// The lowest address the main thread's stack may grow to: its top less the stack size
// limit, as the kernel counts it. The top is the end of the page that holds the program's
// file name, which the kernel puts at the very top of the stack; cheaper than reading the
// process's memory map, as the C library does. (A frame made with one subtraction and
// written above the new stack pointer faults above it, so the pointer alone cannot tell an
// overflow there.)
void take_stack_bounds() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  uint64 top = getauxval(AT_EXECFN);
  if (top == 0) {
    const volatile char here = 0;
    top = reinterpret_cast<uint64>(&here);
  }
  const uint64 page = static_cast<uint64>(sysconf(_SC_PAGESIZE));
  top = (top + page) & ~(page - 1);
  if (limit.rlim_cur < top) stack_low = top - limit.rlim_cur;
}

}  // namespace

namespace posix {
bool crash_handler_installed() {
  return crash_reporter != nullptr;
}
}  // namespace posix

void start_crash_watchdog() {
  // The alarm needs nothing made in advance.
}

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
  sigaction(SIGILL, &action, nullptr);
  sigaction(SIGFPE, &action, nullptr);
  unblock_crash_signals();
  posix::keep_exit_inside_runs(posix::ExitHookMoment::CrashHandlersInstalled);
}

void reserve_crash_stack(uint32 bytes) {
  // The alternate stack belongs to the calling thread and lives as long as the process.
  // At least 256 KiB: SIGSTKSZ is not a constant on this C library, and the reporter also
  // decodes symbols, which takes more than a bare handler. Pages never touched cost nothing.
  const size_t size = bytes < 256 * 1024 ? 256 * 1024 : bytes;
  // One more page below it stays inaccessible, so that a handler running off the end of its
  // stack faults instead of writing over whatever lies below.
  const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* memory =
      mmap(nullptr, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  if (mprotect(memory, guard, PROT_NONE) != 0) {
    munmap(memory, guard + size);
    return;
  }
  stack_t stack = {};
  stack.ss_sp = static_cast<char*>(memory) + guard;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) munmap(memory, guard + size);
}

void install_invalid_parameter_handler(InvalidParameterReporter /*reporter*/) {
  // The C library here reports bad arguments through errno alone.
}

void exit_now(int32 status) {
  _exit(status);
}

void misuse_fault(const char* what) noexcept {
  static const char kPrefix[] = "Program fault: ";
  ssize_t ignored = write(2, kPrefix, sizeof kPrefix - 1);
  ignored = write(2, what, strlen(what));
  ignored = write(2, "\n", 1);
  static_cast<void>(ignored);  // nothing is left to do about a lost line
  // An illegal instruction: the crash report follows, with the frames of the misuse.
  __builtin_trap();
}

}  // namespace platform
