/*
 * Gives the Windows side of the process layer: environment variables, the current directory and
 * command-line arguments as UTF-8 (converting through UTF-16), plus the standard error handle and
 * the Windows path rules. Arguments from utf8_arguments are released with free_utf8_arguments,
 * given the same count.
 */
#include <vector>

#include "base/utf.h"
#include "platform/process.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/windows_api.h"

namespace platform {

void prepare_process() {
  // The C runtime keeps descriptors 0 to 2 reserved even without a handle behind them, so
  // no opened file can take their numbers.
}

std::optional<String> environment_variable(const char* name) {
  const std::u16string wide_name = utf8_to_utf16(name);
  const auto* wname = reinterpret_cast<const wchar_t*>(wide_name.c_str());
  wchar_t small[256];
  DWORD length = GetEnvironmentVariableW(wname, small, 256);
  // A zero length with any error other than "not found" yields an empty String rather than
  // nullopt.
  if (length == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return String();
  }
  if (length < 256) return utf16_to_utf8(reinterpret_cast<const char16_t*>(small), length);
  // A value too long for the buffer makes the first call return the size needed, terminator
  // included. For example, a 300-unit value returns 301, the second call returns 300, and resize
  // drops the extra slot.
  std::u16string large(length, u'\0');
  length = GetEnvironmentVariableW(wname, reinterpret_cast<wchar_t*>(large.data()), length);
  large.resize(length);
  return utf16_to_utf8(large);
}

Handle standard_error_handle() {
  return reinterpret_cast<Handle>(GetStdHandle(STD_ERROR_HANDLE));
}

char** utf8_arguments(int argument_count, wchar_t** arguments) {
  // At least one slot is allocated, so a count of zero or less still gives free_utf8_arguments an
  // array it can delete.
  char** converted = new char*[argument_count > 0 ? argument_count : 1];
  for (int i = 0; i < argument_count; ++i) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, nullptr, 0, nullptr, nullptr);
    // A failed conversion reads as an empty argument, never as bytes that were not written.
    converted[i] = new char[size > 0 ? size : 1]();
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, converted[i], size, nullptr, nullptr);
    }
  }
  return converted;
}

void free_utf8_arguments(int argument_count, char** arguments) {
  for (int i = 0; i < argument_count; ++i) delete[] arguments[i];
  delete[] arguments;
}

Result<String> current_directory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return windows_error(WinError{GetLastError()});
  std::vector<wchar_t> buffer(size);
  const DWORD length = GetCurrentDirectoryW(size, buffer.data());
  // A length not below size means the directory grew between the two calls.
  if (length == 0 || length >= size) return windows_error(WinError{GetLastError()});
  return utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(buffer.data())));
}

PathRules path_rules() {
  return PathRules::Windows;
}

}  // namespace platform
