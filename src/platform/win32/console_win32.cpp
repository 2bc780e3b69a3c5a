/*
 * Thin wrappers over the Win32 console calls for modes, code pages, window width and UTF-16 reads,
 * each failure turned into a Result holding GetLastError's code. Before each mode or code-page
 * change, the win32 helpers note the state the process found, so a console interrupt can put it
 * back.
 */
#include "platform/console.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

HANDLE as_handle(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

namespace {

Result<int32> read_console(Handle handle, char16_t* units, int32 max_units) {
  DWORD done = 0;
  if (!ReadConsoleW(as_handle(handle), units, static_cast<DWORD>(max_units), &done, nullptr)) {
    return windows_error(WinError{GetLastError()});
  }
  // done counts the UTF-16 units read, at most max_units.
  return static_cast<int32>(done);
}

}  // namespace

ConsoleUnitReader console_unit_reader() {
  return read_console;
}

Result<uint32> get_console_mode(Handle handle) {
  DWORD mode = 0;
  if (!GetConsoleMode(as_handle(handle), &mode)) return windows_error(WinError{GetLastError()});
  return static_cast<uint32>(mode);
}

Result<void> set_console_mode(Handle handle, uint32 mode) {
  // Noted before the change, so the state saved is the one found, not the one being set.
  win32::note_console_mode_before_change(as_handle(handle));
  if (!SetConsoleMode(as_handle(handle), mode)) return windows_error(WinError{GetLastError()});
  return {};
}

int32 console_columns(Handle handle) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(as_handle(handle), &info)) return 0;
  // srWindow's bounds are inclusive at both ends: Left 0 and Right 119 give 120 columns. A failed
  // call gives 0.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool utf8_code_page_valid() {
  return IsValidCodePage(CP_UTF8) != 0;
}
uint32 console_input_code_page() {
  return GetConsoleCP();
}
uint32 console_output_code_page() {
  return GetConsoleOutputCP();
}
Result<void> set_console_input_code_page(uint32 code_page) {
  win32::note_input_code_page_before_change();
  if (!SetConsoleCP(code_page)) return windows_error(WinError{GetLastError()});
  return {};
}
Result<void> set_console_output_code_page(uint32 code_page) {
  win32::note_output_code_page_before_change();
  if (!SetConsoleOutputCP(code_page)) return windows_error(WinError{GetLastError()});
  return {};
}

}  // namespace platform
