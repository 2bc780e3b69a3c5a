/*
 * Turns list bytes into UTF-8 text. feed holds up to three leading bytes in head_ until the
 * byte-order mark can be told. decide then sets the encoding, drops the mark and passes the rest
 * to convert; later feeds go straight to convert. For UTF-16, convert keeps a split unit in odd_
 * and a waiting high surrogate in high_ across chunks. finish writes U+FFFD for either half still
 * waiting.
 */
#include "lists/list_decoder.h"

#include <cstring>

#include "base/utf.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

void ListDecoder::feed(const char* data, size_t size, String& out) {
  if (encoding_ == Encoding::unknown) {
    // Three bytes tell every mark apart; fewer will do once they can begin none.
    while (size > 0 && head_.size() < 3) {
      head_ += *data++;
      --size;
    }
    // An empty first chunk leaves nothing to decide on, so wait for more bytes.
    if (head_.empty()) return;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(head_[i]); };
    const bool may_be_utf8_mark = byte(0) == 0xEF && (head_.size() < 2 || byte(1) == 0xBB);
    const bool may_be_utf16_mark = byte(0) == 0xFF || byte(0) == 0xFE;
    // Example: a head of "\xEF" or "\xEF\xBB" waits. "\xFF\xFE" decides at once without a third
    // byte, since no three-byte mark begins with it.
    if (head_.size() < 3 && (may_be_utf8_mark || (may_be_utf16_mark && head_.size() < 2))) {
      return;
    }
    decide(out);
  }
  // Runs after decide has written the head's bytes, so the output keeps the input's byte order.
  convert(data, size, out);
}

void ListDecoder::decide(String& out) {
  String head;
  head.swap(head_);
  const auto byte = [&](size_t i) {
    // 0x100 matches no byte, so a head cut short can never be taken for a mark.
    return i < head.size() ? static_cast<unsigned>(static_cast<unsigned char>(head[i])) : 0x100u;
  };
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    encoding_ = Encoding::utf8_marked;
    head.erase(0, 3);
  } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
    encoding_ = Encoding::utf16le;
    head.erase(0, 2);
  } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
    encoding_ = Encoding::utf16be;
    head.erase(0, 2);
  } else {
    encoding_ = Encoding::bytes;
  }
  // The head's bytes after the mark are read under the encoding just chosen.
  convert(head.data(), head.size(), out);
}

void ListDecoder::convert(const char* data, size_t size, String& out) {
  if (encoding_ != Encoding::utf16le && encoding_ != Encoding::utf16be) {
    out.append(data, size);
    return;
  }
  const bool little = encoding_ == Encoding::utf16le;
  for (size_t i = 0; i < size; ++i) {
    if (!odd_) {
      // The first byte of a unit may come at the end of one chunk, so it is kept until its pair
      // arrives.
      odd_byte_ = data[i];
      odd_ = true;
      continue;
    }
    odd_ = false;
    const unsigned first = static_cast<unsigned char>(odd_byte_);
    const unsigned second = static_cast<unsigned char>(data[i]);
    const char16_t unit = static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
    if (high_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
        continue;
      }
      // The high half had no low half, so it becomes U+FFFD and this unit is still read below.
      append_utf8(out, kReplacement);
      high_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
}

void ListDecoder::finish(String& out) {
  // A list shorter than three bytes ends before feed has decided.
  if (encoding_ == Encoding::unknown) decide(out);
  if (high_ != 0) append_utf8(out, kReplacement);
  if (odd_) append_utf8(out, kReplacement);
  high_ = 0;
  odd_ = false;
}

bool is_utf8(std::string_view text) {
  constexpr uint64 kHighBits = 0x8080808080808080u;
  for (size_t i = 0; i < text.size();) {
    // Most of a list is ASCII: eight bytes at a time while none has its high bit set.
    uint64 word = 0;
    if (i + sizeof(word) <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof(word));
      if ((word & kHighBits) == 0) {
        i += sizeof(word);
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // A length of zero means the bytes here do not decode, so the text is not UTF-8.
    const Utf8Char c = decode_utf8(text.data(), text.size(), i);
    if (c.length == 0) return false;
    i += c.length;
  }
  return true;
}
