// The list checker's reading of a list, through the reader and the parser the checker itself
// uses: whatever bytes a list holds and however they are cut into reads, the same lines come
// out, none longer than the bound and none holding its own line end; a UTF-16 list gives
// UTF-8 text; a line of any other list is bytes of the list, in the list's order; and every
// entry read from them is one the checker can act on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lists/list_parser.h"
#include "lists/list_reader.h"

namespace {

struct Line {
  String text;
  bool too_long;
  bool nul_ended;
  bool armour;
  bool outside;  // after a clear-signed list's signature
  bool operator==(const Line&) const = default;
};

struct Read {
  std::vector<Line> lines;
  bool clear_signed;
  bool ended_inside;
  bool operator==(const Read&) const = default;
};

Read read(const char* data, size_t size, size_t step) {
  Read read;
  ListReader reader;
  const auto keep = [&](const ListLine& line) {
    read.lines.push_back(
        {String(line.text), line.too_long, line.nul_ended, line.armour, line.unsigned_text});
  };
  for (size_t at = 0; at < size; at += step) {
    reader.feed(data + at, std::min(step, size - at), keep);
  }
  reader.finish(keep);
  read.clear_signed = reader.armour().clear_signed();
  read.ended_inside = reader.armour().ended_inside();
  return read;
}

bool lowercase_hex(const String& text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void check_entry(const ListEntry& entry) {
  if (entry.name.empty() || entry.name.find('\0') != String::npos) std::abort();
  static constexpr size_t kSixsumDigits[] = {8, 8, 32, 40, 64, 128};
  if (entry.format == ListEntry::Format::sixsum) {
    for (size_t i = 0; i < 6; ++i) {
      if (!lowercase_hex(entry.sums[i], kSixsumDigits[i])) std::abort();
    }
  } else if (!lowercase_hex(entry.sums[0], static_cast<size_t>(info_of(entry.algorithm).digits))) {
    std::abort();
  } else if (entry.alternative &&
             info_of(*entry.alternative).digits != info_of(entry.algorithm).digits) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest is cut into reads.
  const size_t step = 1 + data[0] % 64;
  const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);
  const Read whole = read(list.data(), list.size(), list.size() + 1);
  if (read(list.data(), list.size(), step) != whole) std::abort();

  // Only the marks of UTF-16 change the list's bytes (a UTF-8 mark is dropped); a line that
  // is not UTF-8 in a list without a mark is read in the ANSI code page, which outside
  // Windows is no reading at all.
  const bool utf16 = list.starts_with("\xFF\xFE") || list.starts_with("\xFE\xFF");
  size_t unread = 0;  // where the list's bytes not yet matched to a line begin
  ListParser parser;
  for (const Line& line : whole.lines) {
    if (line.nul_ended != whole.lines.front().nul_ended) std::abort();
    if (line.text.size() > static_cast<size_t>(kMaxListLine)) std::abort();
    if ((line.too_long || line.armour || line.outside) && !line.text.empty()) std::abort();
    // A list of NUL-ended records has no armour: its lines may be anything.
    if ((line.armour || line.outside) && line.nul_ended) std::abort();
    if (line.too_long || line.armour || line.outside) continue;
    // A line never holds its own line end.
    if (line.text.find(line.nul_ended ? '\0' : '\n') != String::npos) std::abort();
    if (utf16) {
      if (!is_utf8(line.text)) std::abort();
    } else {
      // What is read is the list's bytes, after the last line's: never bytes from anywhere
      // else (a dash-escaped line is its own end).
      const size_t at = list.find(line.text, unread);
      if (at == std::string_view::npos) std::abort();
      unread = at + line.text.size();
    }
    const ParsedLine parsed = parser.parse(line.text, line.nul_ended);
    if (parsed.kind == ParsedLine::Kind::entry) check_entry(parsed.entry);
    if (parsed.kind == ParsedLine::Kind::unknown_algorithm && parsed.algorithm.empty()) {
      std::abort();
    }
  }
  return 0;
}
