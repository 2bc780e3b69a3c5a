#include "io/console_input.h"

#include <algorithm>
#include <cstring>

#include "base/utf.h"
#include "errors/os_errors.h"
#include "errors/slice.h"

namespace {

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

int32 read_console_utf8(ConsoleInputBuffer& input, platform::Handle handle, uint8* destination,
                        int32 count, platform::ConsoleUnitReader source) {
  if (count == 0) return 0;
  // A read of 0 bytes means the end of input to the caller, so a refill that leaves nothing
  // to convert (the console gave only a high surrogate, held back for its other half) asks
  // the console again rather than return.
  while (input.unread.empty()) {
    char16_t units[ConsoleInputBuffer::kUnits];
    const bool had_held_back = input.held_back != 0;
    int32 first = 0;
    if (had_held_back) units[first++] = input.held_back;
    const platform::Result<int32> got =
        source(handle, units + first, ConsoleInputBuffer::kUnits - first);
    if (!got.ok()) raise(io_error("ReadConsoleW", got.code()));
    if (!had_held_back && got.value() == 0) return 0;
    int32 total = first + got.value();
    // At the end of input a held-back high surrogate has no other half coming: it goes out
    // as the unpaired surrogate it is (U+FFFD) instead of being held for ever.
    if (got.value() > 0 && is_high_surrogate(units[total - 1])) {
      input.held_back = units[--total];
    } else {
      input.held_back = 0;
    }
    if (total == 0) continue;
    const String text = utf16_to_utf8(units, static_cast<size_t>(total));
    std::memcpy(input.bytes, text.data(), text.size());
    input.unread = Slice(input.bytes, static_cast<int32>(text.size()));
  }
  const int32 m = std::min(count, input.unread.size());
  std::memcpy(destination, input.unread.data(), static_cast<size_t>(m));
  input.unread = input.unread.view(m, input.unread.size() - m);
  return m;
}
