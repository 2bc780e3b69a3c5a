#pragma once

#include <optional>
#include <string_view>

#include "base/types.h"

// Turns the bytes of a list into UTF-8 text, by the byte-order mark it starts with: a UTF-8
// mark is dropped; a list in UTF-16 (little- or big-endian, as Windows PowerShell 5.1 writes
// with ">") is converted, names and all. A list without a mark is passed on as it is. Fed in
// chunks of any size, it gives the same text however the bytes are cut.
class ListDecoder {
 public:
  enum class Encoding : uint8 { unknown, bytes, utf8_marked, utf16le, utf16be };

  // Appends the text of these bytes to out.
  void feed(const char* data, size_t size, String& out);
  // Appends what the last bytes left: a lone byte at the end of a UTF-16 list becomes U+FFFD.
  void finish(String& out);
  // Known once the first bytes have been fed (or the list ended).
  Encoding encoding() const { return encoding_; }

 private:
  void decide(String& out);
  void convert(const char* data, size_t size, String& out);

  String head_;  // the first bytes, while the mark is not yet known
  Encoding encoding_ = Encoding::unknown;
  bool odd_ = false;  // a UTF-16 unit's first byte is waiting
  char odd_byte_ = 0;
  char16_t high_ = 0;  // a high surrogate waiting for its low half
};

// Whether the bytes are valid UTF-8.
bool is_utf8(std::string_view text);
