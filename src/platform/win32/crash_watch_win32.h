#pragma once

// Shared between the Windows platform files; never included above the platform layer.

namespace platform::win32 {

// A crash report moved on (a frame of the crashed stack reached): the watchdog ends only a
// report that stands still.
void note_crash_report_step();

}  // namespace platform::win32
