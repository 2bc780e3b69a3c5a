// Crashes arrive as structured exceptions; the vectored handler sees them first, on the
// faulting thread.

#include <cstring>

#include "base/utf.h"
#include "platform/crash.h"
#include "platform/result.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

CrashReporter crash_reporter = nullptr;
InvalidParameterReporter invalid_parameter_reporter = nullptr;

// After a stack overflow the reporter runs on a stack of its own: a fiber of the main thread
// made at start-up. The stack guarantee should leave it room on the thread's own stack, but
// Wine keeps only a few KiB there whatever the guarantee says, less than a stack walk with
// symbol look-ups takes.
constexpr SIZE_T kReporterStackSize = 256 * 1024;
void* reporter_fiber = nullptr;
struct Overflow {
  uint64 fault_address;
  CONTEXT context;
};
Overflow overflow;

void CALLBACK report_overflow(void*) {
  crash_reporter(CrashKind::StackOverflow, overflow.fault_address, &overflow.context);
  _exit(1);
}

// A report that stands still (its symbol look-up waiting for a heap lock that another thread
// holds, say) ends the process with the crash status. A long report that moves on, frame
// after frame (a deep recursion's takes seconds under Wine), is left to finish; so is one
// that keeps the processor busy without a new frame, such as the symbol handler reading the
// program's debug information on a machine whose other work leaves it little time. The thread
// that keeps the time is made at start-up and waits: a thread made at the crash would itself
// need the heap while starting, and under Wine, made on the little stack an overflow leaves,
// it cut the report short. Start-up waits until it is running, since a thread still starting
// needs the heap too.
constexpr DWORD kWatchdogTickMilliseconds = 1000;
constexpr int32 kStillTicks = 4;
HANDLE watchdog_ready = nullptr;
HANDLE crash_started = nullptr;
volatile LONG report_steps = 0;

// A report waiting for a lock takes next to no processor time; one at work takes this much
// of a tick at least, even sharing the processor with a busy machine's other work.
constexpr uint64 kBusyPerTick = 20 * 10000;  // 20 ms, in the 100 ns units of FILETIME

// The processor time the process has used so far, in 100 ns units; 0 when it cannot be had.
uint64 processor_time() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto value = [](const FILETIME& time) {
    return (static_cast<uint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

DWORD WINAPI watchdog(void* started) {
  SetEvent(watchdog_ready);
  if (WaitForSingleObject(static_cast<HANDLE>(started), INFINITE) != WAIT_OBJECT_0) return 0;
  LONG seen = InterlockedCompareExchange(&report_steps, 0, 0);
  uint64 used = processor_time();
  for (int32 still = 0; still < kStillTicks;) {
    Sleep(kWatchdogTickMilliseconds);
    const LONG now = InterlockedCompareExchange(&report_steps, 0, 0);
    const uint64 used_now = processor_time();
    const bool working = now != seen || used_now - used >= kBusyPerTick;
    still = working ? 0 : still + 1;
    seen = now;
    used = used_now;
  }
  TerminateProcess(GetCurrentProcess(), 1);
  return 0;
}

void alert_watchdog() {
  if (crash_started != nullptr) SetEvent(crash_started);
}

// Exceptions of error severity: faults, heap corruption found by the heap, and the like.
// C++ throws and the debugger's messages are of other kinds and pass untouched.
bool is_failure(DWORD code) {
  return (code & 0xF0000000u) == 0xC0000000u;
}

// Runs on the faulting thread before any frame-based handler. After a stack overflow only
// the stack kept by reserve_crash_stack is left. C++ throws and every other exception go on
// to their own handlers untouched.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // A failure inside a contained run (the symbol handler describing a crash frame) ends
  // that run; the report goes on.
  if (is_failure(record->ExceptionCode)) win32::escape_contained_run();
  // A second crash while reporting the first would start the report again, nested without
  // end: the process ends at once with the crash status.
  static volatile LONG reporting = 0;
  switch (record->ExceptionCode) {
    case EXCEPTION_STACK_OVERFLOW:
      if (InterlockedExchange(&reporting, 1) != 0) _exit(1);
      alert_watchdog();
      // The guard page is gone once it has been hit; put it back for whatever follows.
      _resetstkoflw();
      if (reporter_fiber != nullptr) {
        overflow.fault_address = 0;
        overflow.context = *pointers->ContextRecord;
        SwitchToFiber(reporter_fiber);
      }
      crash_reporter(CrashKind::StackOverflow, 0, pointers->ContextRecord);
      break;
    case EXCEPTION_ACCESS_VIOLATION:
      if (InterlockedExchange(&reporting, 1) != 0) _exit(1);
      alert_watchdog();
      crash_reporter(CrashKind::AccessViolation, record->ExceptionInformation[1],
                     pointers->ContextRecord);
      break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      if (InterlockedExchange(&reporting, 1) != 0) _exit(1);
      alert_watchdog();
      crash_reporter(record->ExceptionCode == EXCEPTION_ILLEGAL_INSTRUCTION
                         ? CrashKind::IllegalInstruction
                         : CrashKind::IntegerDivideByZero,
                     reinterpret_cast<uint64>(record->ExceptionAddress), pointers->ContextRecord);
      break;
    default:
      break;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void on_invalid_parameter(const wchar_t* expression, const wchar_t* /*function*/,
                          const wchar_t* /*file*/, unsigned int /*line*/, uintptr_t /*reserved*/) {
  alert_watchdog();
  if (expression == nullptr) {
    invalid_parameter_reporter(nullptr);
    return;
  }
  const String text = utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(expression)));
  invalid_parameter_reporter(&text);
}

}  // namespace

namespace win32 {
bool crash_handler_installed() {
  return crash_reporter != nullptr;
}
void note_crash_report_step() {
  InterlockedIncrement(&report_steps);
}
}  // namespace win32

void start_crash_watchdog() {
  if (watchdog_ready != nullptr) return;
  watchdog_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (watchdog_ready == nullptr || started == nullptr) return;
  const HANDLE thread = CreateThread(nullptr, 64 * 1024, watchdog, started,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return;
  CloseHandle(thread);
  crash_started = started;
}

void install_crash_handler(CrashReporter reporter) {
  crash_reporter = reporter;
  AddVectoredExceptionHandler(1, on_exception);
  // Alerted only once it can act.
  if (crash_started != nullptr && WaitForSingleObject(watchdog_ready, INFINITE) != WAIT_OBJECT_0)
    crash_started = nullptr;
}

void reserve_crash_stack(uint32 bytes) {
  ULONG size = bytes;
  SetThreadStackGuarantee(&size);
  // Only the main thread reports on its own fiber; the one other thread, the watchdog,
  // never reports.
  if (reporter_fiber == nullptr && ConvertThreadToFiber(nullptr) != nullptr)
    reporter_fiber = CreateFiber(kReporterStackSize, report_overflow, nullptr);
}

void install_invalid_parameter_handler(InvalidParameterReporter reporter) {
  invalid_parameter_reporter = reporter;
  _set_invalid_parameter_handler(on_invalid_parameter);
}

void exit_now(int32 status) {
  _exit(status);
}

void misuse_fault(const char* what) noexcept {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  static const char kPrefix[] = "Program fault: ";
  // Nothing is left to do about a lost line: the fault follows either way.
  WriteFile(error, kPrefix, sizeof kPrefix - 1, &written, nullptr);
  WriteFile(error, what, static_cast<DWORD>(strlen(what)), &written, nullptr);
  WriteFile(error, "\n", 1, &written, nullptr);
  // An illegal instruction: the crash report follows, with the frames of the misuse.
  __builtin_trap();
}

}  // namespace platform
