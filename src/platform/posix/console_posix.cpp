#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/error_codes.h"

namespace platform {

ConsoleUnitReader console_unit_reader() {
  // A terminal's line discipline already hands out the bytes as typed, a line at a time, and
  // the end-of-input key as a read of none.
  return nullptr;
}

Result<uint32> get_console_mode(Handle handle) {
  // What GetConsoleMode says of a handle that is no console.
  if (!isatty(static_cast<int>(handle))) return windows_error(winerror::kInvalidHandle);
  // A terminal interprets escape sequences by itself: it is a console whose
  // virtual-terminal processing is always on.
  return console_mode::kVirtualTerminalProcessing;
}

Result<void> set_console_mode(Handle /*handle*/, uint32 /*mode*/) {
  // Terminals interpret escape sequences already; there is no mode to switch.
  return windows_error(winerror::kInvalidFunction);
}

int32 console_columns(Handle handle) {
  struct winsize size;
  if (ioctl(static_cast<int>(handle), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// POSIX consoles have no code pages: the terminal's own encoding is in force throughout.
bool utf8_code_page_valid() {
  return false;
}
uint32 console_input_code_page() {
  return 0;
}
uint32 console_output_code_page() {
  return 0;
}
Result<void> set_console_input_code_page(uint32) {
  return windows_error(winerror::kInvalidFunction);
}
Result<void> set_console_output_code_page(uint32) {
  return windows_error(winerror::kInvalidFunction);
}

}  // namespace platform
