#pragma once

// Shared between the Windows platform files; never included above the platform layer.

#include "platform/win32/windows_api.h"

namespace platform::win32 {

// The console's state as found, noted just before the process first changes it, so that a
// console interrupt can put it back (the exit handlers do it on every other way out).
void note_input_code_page_before_change();
void note_output_code_page_before_change();
void note_console_mode_before_change(HANDLE console);

}  // namespace platform::win32
