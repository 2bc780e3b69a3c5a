#include "lists/clear_signed.h"

namespace {

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<std::string_view> ClearSignedReader::take(std::string_view line) {
  const std::string_view text = without_carriage_return(line);
  switch (state_) {
    case State::first:
      if (text == "-----BEGIN PGP SIGNED MESSAGE-----") {
        clear_signed_ = true;
        state_ = State::headers;
        return std::nullopt;
      }
      state_ = State::plain;
      return line;
    case State::plain:
      return line;
    case State::headers:
      // "Hash: SHA256" and the like, up to the blank line that ends them.
      if (text.empty()) state_ = State::text;
      return std::nullopt;
    case State::text:
      if (text == "-----BEGIN PGP SIGNATURE-----") {
        state_ = State::signature;
        return std::nullopt;
      }
      if (line.substr(0, 2) == "- ") return line.substr(2);
      return line;
    case State::signature:
      // What follows the signature's end was not signed: it is read as plain lines.
      if (text == "-----END PGP SIGNATURE-----") state_ = State::plain;
      return std::nullopt;
  }
  return line;
}
