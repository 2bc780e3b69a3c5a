#include <string.h>

#include "base/utf.h"
#include "platform/error_codes.h"
#include "platform/text.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::u16string system_message(WinError code) {
  // Texts with inserts (%1) fail without arguments and give the empty text; nothing is read
  // from an argument list that was not passed.
  wchar_t buffer[256];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, number_of(code), 0, buffer, 256, nullptr);
  if (length == 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

std::u16string bad_executable_message(const String& path) {
  const std::u16string wide_path = utf8_to_utf16(path);
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(wide_path.c_str())};
  wchar_t buffer[512];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                     number_of(winerror::kBadExeFormat), 0, buffer, 512,
                     reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
  if (length == 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
}

String errno_text(int32 value) {
  const char* text = strerror(value);
  return text != nullptr ? String(text) : String();
}

String native_reason(WinError) {
  return {};
}

String ansi_to_utf8(std::string_view text) {
  if (text.empty()) return {};
  // Every byte of a single-byte code page maps to a character; a double-byte one's broken
  // pairs become the default character, never an error.
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (units <= 0) return String(text);
  std::u16string wide(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<wchar_t*>(wide.data()), units);
  return utf16_to_utf8(wide);
}

}  // namespace platform
