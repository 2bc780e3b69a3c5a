#pragma once

// Catching the crashes that never become errors: access violations, stack overflows and
// invalid arguments passed to the C runtime. The platform recognises them and hands them to
// the crash reporters above, which write their report and end the process.

#include "base/types.h"

namespace platform {

// The crashes told apart, by the names Windows gives their exceptions: an access violation
// (SIGSEGV, SIGBUS), a stack overflow (the same, at the stack's end), an illegal instruction
// (SIGILL, or a trap the program set itself) and an integer division by zero (SIGFPE).
enum class CrashKind { StackOverflow, AccessViolation, IllegalInstruction, IntegerDivideByZero };

// Called on the faulting thread with the kind, the address of the crash (the one whose access
// failed, or the faulting instruction's for the kinds that name no data address) and the
// thread's context (for walk_stack_from). Must not return.
using CrashReporter = void (*)(CrashKind kind, uint64 fault_address, const void* thread_context);

// Called with the expression the C runtime names (null when it names none). Must not return.
using InvalidParameterReporter = void (*)(const String* expression);

// Starts the watch that ends a crash report that hangs with the crash status, where the
// platform needs a thread for it (POSIX has an alarm, set at the crash). Called first thing,
// so that the thread is ready by the time install_crash_handler waits for it.
void start_crash_watchdog();

// Puts reporter ahead of every other handler of the process for the crash kinds above; every
// other exception or signal keeps its usual course. Contained runs rely on it to end a
// faulting run (platform/contain.h).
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
