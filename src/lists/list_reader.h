#pragma once

#include <optional>
#include <string_view>

#include "base/types.h"
#include "lists/clear_signed.h"
#include "lists/line_splitter.h"
#include "lists/list_decoder.h"
#include "lists/list_parser.h"

// The lines of a list, from its bytes in chunks of any size: decoded by the byte-order mark
// they start with (ListDecoder), cut at line ends or, in a list of NUL-ended records, at the
// NULs (LineSplitter), the armour of a clear-signed list told apart from its lines
// (ClearSignedReader), and a line that is not UTF-8, in a list without a mark, read in the
// ANSI code page, as Windows programs write lists. The checker and its look ahead for the
// status line's totals read a list through this one reader, so they see the same lines.
struct ListLine {
  std::string_view text;  // the line as list text; valid during the call only
  // The line as the decoded list holds it, before a dash escape is undone or the ANSI code
  // page read: in a list without a byte-order mark, its very bytes. Its line end is left
  // off; valid during the call only.
  std::string_view bytes;
  bool too_long = false;   // longer than a list line may be: text is no line to parse
  bool nul_ended = false;  // one of a list's NUL-ended records
  bool armour = false;     // a line of a clear-signed list's armour: no list line
  // A line after a clear-signed list's signature, which does not cover it: no list line,
  // and an improperly formatted one.
  bool unsigned_text = false;
};

class ListReader {
 public:
  // Calls on_line(const ListLine&) for every line ended in these bytes, armour included.
  template <class OnLine>
  void feed(const char* data, size_t size, OnLine&& on_line);
  // Gives what the list's last bytes hold: the last line when it has no line end.
  template <class OnLine>
  void finish(OnLine&& on_line);
  const ClearSignedReader& armour() const { return armour_; }
  // Known once the list's first bytes have been fed (or the list ended).
  ListDecoder::Encoding encoding() const { return decoder_.encoding(); }

 private:
  template <class OnLine>
  void give(std::string_view line, bool too_long, OnLine& on_line);
  // The line as UTF-8 text: in the ANSI code page when it is not UTF-8 in a list without a
  // mark.
  std::string_view as_text(std::string_view line);

  ListDecoder decoder_;
  LineSplitter splitter_;
  ClearSignedReader armour_;
  String text_;  // a chunk's bytes as text
  String ansi_;  // a line read in the ANSI code page
};

template <class OnLine>
void ListReader::give(std::string_view line, bool too_long, OnLine& on_line) {
  ListLine given;
  given.bytes = line;
  given.too_long = too_long;
  given.nul_ended = splitter_.nul_ended();
  if (!too_long && !given.nul_ended) {
    const SignedLine taken = armour_.take(line);
    if (taken.kind != SignedLine::Kind::text) {
      given.armour = taken.kind == SignedLine::Kind::armour;
      given.unsigned_text = taken.kind == SignedLine::Kind::outside;
      on_line(given);
      return;
    }
    line = taken.text;
  }
  given.text = too_long ? line : as_text(line);
  on_line(given);
}

template <class OnLine>
void ListReader::feed(const char* data, size_t size, OnLine&& on_line) {
  text_.clear();
  decoder_.feed(data, size, text_);
  splitter_.feed(text_.data(), text_.size(),
                 [&](std::string_view line, bool too_long) { give(line, too_long, on_line); });
}

template <class OnLine>
void ListReader::finish(OnLine&& on_line) {
  text_.clear();
  decoder_.finish(text_);
  const auto each = [&](std::string_view line, bool too_long) { give(line, too_long, on_line); };
  splitter_.feed(text_.data(), text_.size(), each);
  splitter_.finish(each);
}
