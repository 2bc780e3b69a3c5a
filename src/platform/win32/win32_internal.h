#pragma once

// Shared between the Windows platform files; never included above the platform layer.

#include "base/types.h"
#include "platform/result.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

// Whether install_crash_handler has run (crash_win32.cpp): contained runs depend on it.
bool crash_handler_installed();

// The console's state as found (interrupt_win32.cpp), noted just before the process first
// changes it, so that a console interrupt can put it back (the exit handlers do it on every
// other way out).
void note_input_code_page_before_change();
void note_output_code_page_before_change();
void note_console_mode_before_change(HANDLE console);

// The crash watchdog (crash_win32.cpp). A crash report moved on (a frame of the crashed
// stack reached): the watchdog ends only a report that stands still.
void note_crash_report_step();

// Contained runs (contain_win32.cpp; run_contained itself is in platform/contain.h). Leaves
// the innermost contained run at once, as if it had failed; returns when none is running.
// For the crash handler, which meets a failure inside a run first.
void escape_contained_run();

// A C runtime descriptor for a handle just opened (files_win32.cpp), with _open_osfhandle's
// flags; it owns the handle from then on. An invalid handle gives the open's own failure
// (GetLastError); a descriptor that cannot be had, the errno value, the handle released.
Result<int32> descriptor_owning(HANDLE handle, int flags);

}  // namespace platform::win32
