/*
 * Makes texts fit for error messages. strip_system_text trims Unicode white space off both ends of
 * a UTF-16 text, then converts it to UTF-8; escape_for_message decodes UTF-8 one character at a
 * time and writes backslash escapes for controls, quotes, backslashes, "#{" and the ranges in
 * needs_escape.
 */
#include "base/message_text.h"

#include <algorithm>
#include <cstdio>

#include "base/utf.h"

namespace {

// Tab through carriage return, space, no-break space, and the Unicode spaces and line and
// paragraph separators.
bool is_strippable_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Characters above U+007F that a message shows as an escape: controls, format characters,
// surrogates, private use and the separators.
bool needs_escape(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kRanges[] = {
      {0x80, 0x9F},       {0xA0, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},
      {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
  };
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

}  // namespace

String strip_system_text(const std::u16string& units) {
  size_t begin = 0;
  size_t end = units.size();
  while (begin < end && is_strippable_space(units[begin])) ++begin;
  while (end > begin && is_strippable_space(units[end - 1])) --end;
  return utf16_to_utf8(units.data() + begin, end - begin);
}

String escape_for_message(const String& text) {
  String out;
  out.reserve(text.size());
  char hex[16];
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decode_utf8(text.data(), text.size(), i);
    // A length of 0 marks a byte that does not start valid UTF-8: it shows as \xHH and the walk
    // moves on by that one byte only.
    if (c.length == 0) {
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += hex;
      ++i;
      continue;
    }
    const char32_t cp = c.code_point;
    i += c.length;
    switch (cp) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case 0x07:
        out += "\\a";
        continue;
      case 0x08:
        out += "\\b";
        continue;
      case 0x09:
        out += "\\t";
        continue;
      case 0x0A:
        out += "\\n";
        continue;
      case 0x0B:
        out += "\\v";
        continue;
      case 0x0C:
        out += "\\f";
        continue;
      case 0x0D:
        out += "\\r";
        continue;
      case 0x1B:
        out += "\\e";
        continue;
      // Only a '#' directly followed by '{' is escaped, and both are consumed; a lone '#' is
      // copied as it is.
      case '#':
        if (i < text.size() && text[i] == '{') {
          out += "\\#{";
          ++i;
        } else {
          out += '#';
        }
        continue;
      default:
        break;
    }
    if (cp < 0x20 || cp == 0x7F || (cp > 0x7F && needs_escape(cp))) {
      if (cp > 0xFFFF) {
        std::snprintf(hex, sizeof hex, "\\u{%X}", static_cast<unsigned>(cp));
      } else {
        std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(cp));
      }
      out += hex;
    } else {
      // i already points past the character, so its bytes start c.length back.
      out.append(text, i - c.length, c.length);
    }
  }
  return out;
}
