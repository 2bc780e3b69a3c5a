// Crashes arrive as structured exceptions; the vectored handler sees them first, on the
// faulting thread.

#include "base/utf.h"
#include "platform/crash.h"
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

// Runs on the faulting thread before any frame-based handler. After a stack overflow only
// the stack kept by reserve_crash_stack is left. C++ throws and every other exception go on
// to their own handlers untouched.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  switch (record->ExceptionCode) {
    case EXCEPTION_STACK_OVERFLOW:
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
      crash_reporter(CrashKind::AccessViolation, record->ExceptionInformation[1],
                     pointers->ContextRecord);
      break;
    default:
      break;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void on_invalid_parameter(const wchar_t* expression, const wchar_t* /*function*/,
                          const wchar_t* /*file*/, unsigned int /*line*/, uintptr_t /*reserved*/) {
  if (expression == nullptr) {
    invalid_parameter_reporter(nullptr);
    return;
  }
  const String text = utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(expression)));
  invalid_parameter_reporter(&text);
}

}  // namespace

void install_crash_handler(CrashReporter reporter) {
  crash_reporter = reporter;
  AddVectoredExceptionHandler(1, on_exception);
}

void reserve_crash_stack(uint32 bytes) {
  ULONG size = bytes;
  SetThreadStackGuarantee(&size);
  // Only the main thread reports on its own fiber; it is the only thread there is.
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

}  // namespace platform
