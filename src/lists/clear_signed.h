#pragma once

#include <optional>
#include <string_view>

#include "base/types.h"

// Reads an OpenPGP clear-signed list (RFC 4880, 7): its armour line, its "Hash:" headers
// and its signature block are skipped, and its dash-escaped lines ("- " first) unescaped.
// The signature itself is not verified. Any other list passes through line by line.
class ClearSignedReader {
 public:
  // The text of the line to read as a list line, or nothing for a line of the armour.
  std::optional<std::string_view> take(std::string_view line);
  // Whether the list began as a clear-signed message.
  bool clear_signed() const { return clear_signed_; }
  // Whether the list ended inside the armour (headers with no blank line after them, or a
  // signature block that never ends): lines could then have been skipped unread.
  bool ended_inside() const { return state_ == State::headers || state_ == State::signature; }

 private:
  enum class State : uint8 { first, plain, headers, text, signature };
  State state_ = State::first;
  bool clear_signed_ = false;
};
