#pragma once

// The console (a terminal on POSIX): its typed input, its mode, its width and its code
// pages. A call that can fail answers with a Result (platform/result.h) holding the Windows
// error code of the failure.

#include "base/types.h"
#include "platform/files.h"
#include "platform/result.h"

namespace platform::console_mode {

// Escape sequences written to the console are interpreted (ENABLE_VIRTUAL_TERMINAL_PROCESSING).
constexpr uint32 kVirtualTerminalProcessing = 0x0004;

}  // namespace platform::console_mode

namespace platform {

// Reads up to max_units UTF-16 units typed at a console: the units read, or the Windows
// error code.
using ConsoleUnitReader = Result<int32> (*)(Handle handle, char16_t* units, int32 max_units);
// The reader of a console whose typed input comes as UTF-16 units, for the caller to turn
// into UTF-8 (Windows' console); null where a console delivers the bytes as typed (a POSIX
// terminal), which read_file reads like any other input, bytes that are no UTF-8 included.
ConsoleUnitReader console_unit_reader();

// A console's current mode; fails for a handle that is no console.
Result<uint32> get_console_mode(Handle handle);
// Sets a console's mode; fails when the console refuses or there is nothing to set.
Result<void> set_console_mode(Handle handle, uint32 mode);

// How many columns wide the console or terminal behind a handle is; 0 when unknown (no
// console, or it does not say), which callers treat as too narrow to draw on.
int32 console_columns(Handle handle);

// Console code pages. utf8_code_page_valid() is false where there is nothing to switch.
bool utf8_code_page_valid();
// The console's code pages; 0 where there are none (POSIX) or no console to ask, a value
// the caller only ever hands back to the setters.
uint32 console_input_code_page();
uint32 console_output_code_page();
Result<void> set_console_input_code_page(uint32 code_page);
Result<void> set_console_output_code_page(uint32 code_page);

}  // namespace platform
