#pragma once

#include "base/types.h"
#include "errors/slice.h"
#include "platform/console.h"
#include "platform/files.h"

// What one console-reading stream keeps between its reads. The console delivers UTF-16; what
// one refill converts may be more than a read asks for, so the rest waits here for the next
// read. A high surrogate that ends a refill is held back until its low half arrives. Each
// stream has its own, so nothing typed for one pass is served to another.
struct ConsoleInputBuffer {
  static constexpr int32 kUnits = 10000;
  static constexpr int32 kBytes = 30000;  // 3 bytes at most per unit
  uint8 bytes[kBytes];
  Slice unread;
  char16_t held_back = 0;
};

// Serves a read of up to count bytes from a console handle whose input comes as UTF-16 units
// from source, as UTF-8.
int32 read_console_utf8(ConsoleInputBuffer& input, platform::Handle handle, uint8* destination,
                        int32 count, platform::ConsoleUnitReader source);
