#pragma once

#include <string>

#include "base/types.h"

// UTF-8 to UTF-16: characters above U+FFFF become surrogate pairs, and each invalid UTF-8
// sequence becomes U+FFFD.
std::u16string utf8_to_utf16(const String& text);

// UTF-16 to UTF-8: a surrogate pair becomes one character, an unpaired surrogate U+FFFD.
String utf16_to_utf8(const char16_t* units, size_t count);
inline String utf16_to_utf8(const std::u16string& units) {
  return utf16_to_utf8(units.data(), units.size());
}

// Writes the UTF-16 form of one code point (one unit, or a surrogate pair above U+FFFF) and
// gives the number of units written.
int encode_utf16(char32_t code_point, char16_t* out);

// Appends the UTF-8 form of one code point.
void append_utf8(String& out, char32_t code_point);

// Decodes one UTF-8 character starting at text[i]. Gives the code point and its byte
// length, or a length of 0 when the bytes there do not form a valid sequence.
struct Utf8Char {
  char32_t code_point;
  size_t length;
};
Utf8Char decode_utf8(const char* text, size_t size, size_t i);
