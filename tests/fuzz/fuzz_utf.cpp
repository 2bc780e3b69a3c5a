// UTF-8 to UTF-16 and back: any bytes give well-formed UTF-16 (every surrogate paired), any
// units give valid UTF-8, and valid text comes back unchanged.
#include <cstdint>
#include <cstdlib>

#include "base/utf.h"

namespace {

bool valid_utf8(const String& text) {
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decode_utf8(text.data(), text.size(), i);
    if (c.length == 0) return false;
    i += c.length;
  }
  return true;
}

bool well_formed(const std::u16string& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes as UTF-8 text.
  const String text(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = utf8_to_utf16(text);
  if (!well_formed(wide)) std::abort();
  const String back = utf16_to_utf8(wide);
  if (!valid_utf8(back)) std::abort();
  if (valid_utf8(text) && back != text) std::abort();
  if (utf8_to_utf16(back) != wide) std::abort();

  // The same bytes as UTF-16 units, unpaired surrogates and all.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const String converted = utf16_to_utf8(units);
  if (!valid_utf8(converted)) std::abort();
  if (well_formed(units) && utf8_to_utf16(converted) != units) std::abort();
  return 0;
}
