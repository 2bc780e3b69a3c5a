// The list checker's reading of a list: whatever bytes a list holds and however they are
// cut into reads, the lines come out the same, none longer than the bound, and every entry
// read from them is one the checker can act on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "check/list_lines.h"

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
  static constexpr size_t kDigestDigits[] = {32, 40, 64, 128};
  if (entry.format == ListEntry::Format::sixsum) {
    for (size_t i = 0; i < 6; ++i) {
      if (!lowercase_hex(entry.sums[i], kSixsumDigits[i])) std::abort();
    }
  } else if (!lowercase_hex(entry.sums[0], kDigestDigits[static_cast<int>(entry.algorithm)])) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest is cut into reads.
  const size_t step = 1 + data[0] % 64;
  const char* text = reinterpret_cast<const char*>(data + 1);
  bool nul_ended = false;
  bool nul_ended_in_steps = false;
  const std::vector<Line> whole = split(text, size - 1, size, &nul_ended);
  if (split(text, size - 1, step, &nul_ended_in_steps) != whole) std::abort();
  if (nul_ended != nul_ended_in_steps) std::abort();
  for (const Line& line : whole) {
    if (line.too_long) continue;
    // A line never holds its own line end.
    if (line.text.find(nul_ended ? '\0' : '\n') != String::npos) std::abort();
    const ParsedLine parsed = parse_list_line(line.text, nul_ended);
    if (parsed.kind == ParsedLine::Kind::entry) check_entry(parsed.entry);
  }
  return 0;
}
