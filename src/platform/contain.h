#pragma once

// Contained runs: code that may fault, abort or hang, run so that it cannot take the process
// down with it.

namespace platform {

// Runs call(data) so that a fault or an abort inside it (and, where the platform has a
// crash watchdog, a hang during a crash report) ends the call rather than the process:
// false when it did not come back by itself. Code left that way may have been stopped
// anywhere, holding memory or locks, so its state is not to be trusted again. A run inside a
// run is contained by the inner one.
//
// Precondition: the crash handler is installed (platform/crash.h, install_crash_handler):
// it is what sees a fault first and ends the run, and without it a fault in the first run
// would end the process with no report at all. A run before it is a fault of the program,
// stopped at once (misuse_fault), whatever the code inside would have done. A quiet run also keeps
// whatever the code inside prints (a library's complaints, the C library's heap-check messages) off
// standard error.
using ContainedCall = void (*)(void* data);
bool run_contained(ContainedCall call, void* data, bool quiet = false);

}  // namespace platform
