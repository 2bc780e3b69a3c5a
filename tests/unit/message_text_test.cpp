#include "base/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(EscapeForMessage, Table) {
  // Only a "#" directly before "{" is escaped, so the later "# {" is left as it is. An apostrophe
  // is never escaped, and an empty input gives an empty output.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\a\\b.txt", "C:\\\\a\\\\b.txt"},
      {"it's", "it's"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"#{x} # {", "\\#{x} # {"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\a\b\v\f\x1b", "\\a\\b\\v\\f\\e"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001F\\u007F"},
      {"\xc2\x80\xc2\x9f", "\\u0080\\u009F"},  // C1 controls
      {"\xc2\xa0", "\\u00A0"},                 // no-break space
      {"\xc2\xad", "\\u00AD"},                 // soft hyphen (format)
      {"\xe2\x80\x8b\xe2\x80\xa8\xe2\x80\xa9", "\\u200B\\u2028\\u2029"},
      {"\xe2\x80\xae\xef\xbb\xbf", "\\u202E\\uFEFF"},
      {"\xe3\x80\x80", "\\u3000"},
      {"\xee\x80\x80", "\\uE000"},  // private use
      {"\xf3\xa0\x80\x81", "\\u{E0001}"},
      {"\xf3\xb0\x80\x80", "\\u{F0000}"},
      {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80",
       "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80"},
      {"\xcd\xb8", "\xcd\xb8"},  // unassigned: unchanged
      {"a\xff"
       "b",
       "a\\xFFb"},
      {"\xe2\x82", "\\xE2\\x82"},           // truncated sequence: each byte
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // an encoded surrogate is not UTF-8
      {"", ""},
  };
  // The input is streamed into the failure message, so a failing row names itself.
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(escape_for_message(input), expected) << input;
}

TEST(StripSystemText, CutsUnicodeSpaceFromBothEndsOnly) {
  EXPECT_EQ(strip_system_text(u"Access is denied.\r\n"), "Access is denied.");
  EXPECT_EQ(strip_system_text(u"\u3000\u00a0 x \t y\u2028\u205f\u200a"), "x \t y");
  // A zero-width space is not whitespace here, so it survives the trim even at the start.
  EXPECT_EQ(strip_system_text(u"\u200b x"), "\xe2\x80\x8b x");  // zero width space stays
  EXPECT_EQ(strip_system_text(u" \r\n\t"), "");
  // An unpaired high surrogate is neither dropped nor fatal: it comes out as the three replacement
  // bytes shown.
  EXPECT_EQ(strip_system_text(std::u16string(1, char16_t(0xD800)) + u"a"),
            "\xef\xbf\xbd"
            "a");
}
