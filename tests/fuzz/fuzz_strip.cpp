// The stripping of a system message text: the result is valid UTF-8, begins and ends with
// no white space, and is a piece of the whole text's conversion.
#include <cstdint>
#include <cstdlib>

#include "base/message_text.h"
#include "base/utf.h"
#include "errors/os_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const String stripped = strip_system_text(units);
  const String whole = utf16_to_utf8(units);
  if (whole.find(stripped) == String::npos) std::abort();
  if (!stripped.empty()) {
    const Utf8Char first = decode_utf8(stripped.data(), stripped.size(), 0);
    if (first.length == 0) std::abort();
    for (const char32_t space : {U' ', U'\t', U'\r', U'\n', U'\u00A0', U'\u3000', U'\u2028'}) {
      if (first.code_point == space) std::abort();
    }
    const unsigned char last = static_cast<unsigned char>(stripped.back());
    if (last == ' ' || last == '\t' || last == '\r' || last == '\n') std::abort();
  }
  return 0;
}
