#pragma once

#include <string_view>

#include "base/types.h"

// What a line of a list is, read by a ClearSignedReader.
struct SignedLine {
  enum class Kind : uint8 {
    text,     // a list line: text, its dash escape undone
    armour,   // a line of the armour (or a blank line after the signature): skipped
    outside,  // a line after the signature, which does not cover it: never read as an entry
  };
  Kind kind = Kind::text;
  std::string_view text;
};

// Reads an OpenPGP clear-signed list (RFC 4880, 7): its armour line, its "Hash:" headers
// and its signature block are skipped, and its dash-escaped lines ("- " first) unescaped.
// Only the signed part is read: what follows the signature was not signed, and a line of it
// that is not blank is told apart. The signature itself is not verified. Any other list
// passes through line by line (blank lines before the armour's first line included).
class ClearSignedReader {
 public:
  SignedLine take(std::string_view line);
  // Whether the list began as a clear-signed message.
  bool clear_signed() const { return clear_signed_; }
  // Whether the list ended inside the armour (headers with no blank line after them, or a
  // signature block that never ends): lines could then have been skipped unread.
  bool ended_inside() const { return state_ == State::headers || state_ == State::signature; }

 private:
  enum class State : uint8 { first, plain, headers, text, signature, after };
  State state_ = State::first;
  bool clear_signed_ = false;
};
