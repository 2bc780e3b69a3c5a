// Console input served as UTF-8, against a simple model: whatever the console's refills and
// the reads' sizes, the bytes the reads hand out are the typed text converted at once, up to
// each console end. A surrogate pair that a refill splits (a high surrogate last in one
// refill, its low half first in the next) comes out as one character, and an unpaired
// surrogate as U+FFFD; a high surrogate that a console end follows has no other half coming.
// A read hands out 0 bytes only at a console end, and never more than it was asked for.
//
// The input is a script of one-byte operations:
//   op % 4 == 0       the refill being typed ends here (an empty one is a console end)
//   op % 4 == 1 a b   one unit, a | b << 8
//   op % 4 == 2 a b n the unit a | b << 8, 64 * (n + 1) times: long refills, split by the
//                     reader's limit
//   op % 4 == 3 a b   a read size, 1 + (a | b << 8); reads cycle through the sizes given
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf.h"
#include "io/console_input.h"

namespace {

std::vector<std::u16string> refills;  // what the console hands over, refill by refill
size_t next_refill = 0;
size_t refill_offset = 0;  // units of the current refill already handed over

platform::Result<int32> typed_units(platform::Handle, char16_t* units, int32 max_units) {
  if (max_units <= 0 || max_units > 10000) std::abort();
  if (next_refill >= refills.size()) return 0;
  const std::u16string& refill = refills[next_refill];
  // A long line comes back over several calls, as from a console.
  const size_t n = std::min(refill.size() - refill_offset, static_cast<size_t>(max_units));
  refill.copy(units, n, refill_offset);
  refill_offset += n;
  if (refill_offset == refill.size()) {
    ++next_refill;
    refill_offset = 0;
  }
  return static_cast<int32>(n);
}

struct Input {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  char16_t unit() {
    const uint8_t low = byte();
    return static_cast<char16_t>(low | byte() << 8);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  refills.assign(1, std::u16string());
  next_refill = 0;
  refill_offset = 0;
  std::vector<int32> read_sizes;
  Input in{data, data + size};
  while (in.more()) {
    const uint8_t op = in.byte();
    switch (op % 4) {
      case 0:
        refills.emplace_back();
        break;
      case 1:
        refills.back() += in.unit();
        break;
      case 2: {
        const char16_t unit = in.unit();
        refills.back().append(64 * (static_cast<size_t>(in.byte()) + 1), unit);
        break;
      }
      default:
        read_sizes.push_back(1 + in.unit());
        break;
    }
  }
  // The last refill ends the line, so that a high surrogate held back at the end comes out
  // as U+FFFD.
  refills.back() += u'\n';
  if (read_sizes.empty()) read_sizes.push_back(4096);

  String expected;
  std::u16string typed;  // since the last console end
  for (const std::u16string& refill : refills) {
    if (refill.empty()) {
      expected += utf16_to_utf8(typed);
      typed.clear();
    }
    typed += refill;
  }
  expected += utf16_to_utf8(typed);
  size_t console_ends = 0;
  for (const std::u16string& refill : refills) console_ends += refill.empty() ? 1 : 0;

  // A read of 0 bytes is a console end; the reads go on past it until the console has
  // nothing more, and there are no more of them than the console ends, plus the last.
  String got;
  size_t empty_reads = 0;
  ConsoleInputBuffer input;
  std::vector<uint8_t> destination;
  size_t reads = 0;
  for (;;) {
    const int32 asked = read_sizes[reads++ % read_sizes.size()];
    destination.resize(static_cast<size_t>(asked));
    const int32 n =
        read_console_utf8(input, platform::Handle{}, destination.data(), asked, typed_units);
    if (n < 0 || n > asked) std::abort();
    if (n == 0 && ++empty_reads > console_ends + 1) std::abort();
    got.append(reinterpret_cast<const char*>(destination.data()), static_cast<size_t>(n));
    if (n == 0 && next_refill >= refills.size()) break;
  }
  if (got != expected) std::abort();
  return 0;
}
