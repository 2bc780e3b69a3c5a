#pragma once

// Catching the crashes that never become errors: access violations, stack overflows and
// invalid arguments passed to the C runtime. The platform recognises them and hands them to
// the crash reporters above, which write their report and end the process.

#include "base/types.h"

namespace platform {

enum class CrashKind { StackOverflow, AccessViolation };

// Called on the faulting thread with the kind, the address whose access failed and the
// thread's context (for walk_stack_from). Must not return.
using CrashReporter = void (*)(CrashKind kind, uint64 fault_address, const void* thread_context);

// Called with the expression the C runtime names (null when it names none). Must not return.
using InvalidParameterReporter = void (*)(const String* expression);

// Starts the watch that ends a crash report that hangs with the crash status, where the
// platform needs a thread for it (POSIX has an alarm, set at the crash). Called first thing,
// so that the thread is ready by the time install_crash_handler waits for it.
void start_crash_watchdog();

// Puts reporter ahead of every other handler of the process for access violations and stack
// overflows; every other exception or signal keeps its usual course.
void install_crash_handler(CrashReporter reporter);

// Keeps bytes of stack free for the crash reporter of the calling thread, so that it can
// still run after the thread's stack has overflowed.
void reserve_crash_stack(uint32 bytes);

// Routes the C runtime's invalid-parameter reports to reporter. Does nothing where the C
// runtime has no such reports.
void install_invalid_parameter_handler(InvalidParameterReporter reporter);

// Ends the process at once with status: no exit handler, no flush, no C runtime clean-up.
[[noreturn]] void exit_now(int32 status);

}  // namespace platform
