#include "lists/clear_signed.h"

namespace {

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

SignedLine ClearSignedReader::take(std::string_view line) {
  using Kind = SignedLine::Kind;
  const std::string_view text = without_carriage_return(line);
  switch (state_) {
    case State::first:
      if (text == "-----BEGIN PGP SIGNED MESSAGE-----") {
        clear_signed_ = true;
        state_ = State::headers;
        return {Kind::armour, {}};
      }
      // Blank lines may come before the armour; anything else makes a plain list.
      if (!text.empty()) state_ = State::plain;
      return {Kind::text, line};
    case State::plain:
      return {Kind::text, line};
    case State::headers:
      // "Hash: SHA256" and the like, up to the blank line that ends them.
      if (text.empty()) state_ = State::text;
      return {Kind::armour, {}};
    case State::text:
      if (text == "-----BEGIN PGP SIGNATURE-----") {
        state_ = State::signature;
        return {Kind::armour, {}};
      }
      if (line.substr(0, 2) == "- ") return {Kind::text, line.substr(2)};
      return {Kind::text, line};
    case State::signature:
      if (text == "-----END PGP SIGNATURE-----") state_ = State::after;
      return {Kind::armour, {}};
    case State::after:
      // Lines appended to a signed list are no part of what was signed.
      return {text.empty() ? Kind::armour : Kind::outside, {}};
  }
  return {Kind::text, line};
}
