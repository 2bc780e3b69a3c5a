// The list checker's reading of a list: whatever bytes a list holds and however they are
// cut into reads, its text (byte-order mark, UTF-16) and its lines come out the same, none
// longer than the bound; the clear-signed reader gives only text of the line it was given;
// and every entry read from them is one the checker can act on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lists/clear_signed.h"
#include "lists/line_splitter.h"
#include "lists/list_decoder.h"
#include "lists/list_parser.h"

namespace {

struct Line {
  String text;
  bool too_long;
  bool operator==(const Line&) const = default;
};

std::vector<Line> split(const char* data, size_t size, size_t step, bool* nul_ended) {
  std::vector<Line> lines;
  LineSplitter splitter;
  const auto keep = [&](std::string_view line, bool too_long) {
    if (line.size() > static_cast<size_t>(kMaxListLine)) std::abort();
    if (too_long && !line.empty()) std::abort();
    lines.push_back({String(line), too_long});
  };
  for (size_t at = 0; at < size; at += step) {
    splitter.feed(data + at, std::min(step, size - at), keep);
  }
  splitter.finish(keep);
  *nul_ended = splitter.nul_ended();
  return lines;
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

String decode(const char* data, size_t size, size_t step, ListDecoder::Encoding* encoding) {
  ListDecoder decoder;
  String text;
  for (size_t at = 0; at < size; at += step) {
    decoder.feed(data + at, std::min(step, size - at), text);
  }
  decoder.finish(text);
  *encoding = decoder.encoding();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest is cut into reads.
  const size_t step = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  ListDecoder::Encoding encoding;
  ListDecoder::Encoding encoding_in_steps;
  const String text = decode(bytes, size - 1, size, &encoding);
  if (decode(bytes, size - 1, step, &encoding_in_steps) != text) std::abort();
  if (encoding != encoding_in_steps || encoding == ListDecoder::Encoding::unknown) std::abort();
  // Only a UTF-16 list changes its bytes, and what it gives is UTF-8.
  const bool utf16 =
      encoding == ListDecoder::Encoding::utf16le || encoding == ListDecoder::Encoding::utf16be;
  if (utf16 && !is_utf8(text)) std::abort();
  if (encoding == ListDecoder::Encoding::bytes && text != String(bytes, size - 1)) std::abort();

  bool nul_ended = false;
  bool nul_ended_in_steps = false;
  const std::vector<Line> whole = split(text.data(), text.size(), text.size() + 1, &nul_ended);
  if (split(text.data(), text.size(), step, &nul_ended_in_steps) != whole) std::abort();
  if (nul_ended != nul_ended_in_steps) std::abort();
  ListParser parser;
  ClearSignedReader armour;
  for (const Line& line : whole) {
    if (line.too_long) continue;
    // A line never holds its own line end.
    if (line.text.find(nul_ended ? '\0' : '\n') != String::npos) std::abort();
    std::string_view kept = line.text;
    if (!nul_ended) {
      const std::optional<std::string_view> taken = armour.take(line.text);
      if (!taken) continue;
      // What is read is the line or its end: never bytes from anywhere else.
      if (taken->data() + taken->size() != line.text.data() + line.text.size()) std::abort();
      kept = *taken;
    }
    const ParsedLine parsed = parser.parse(kept, nul_ended);
    if (parsed.kind == ParsedLine::Kind::entry) check_entry(parsed.entry);
    if (parsed.kind == ParsedLine::Kind::unknown_algorithm && parsed.algorithm.empty()) {
      std::abort();
    }
  }
  return 0;
}
