#pragma once

#include "base/types.h"
#include "errors/errors.h"

// Signed arithmetic that raises instead of wrapping: 32-bit for sizes, 64-bit for counts.
inline int32 checked_add(int32 a, int32 b) {
  int32 sum;
  if (__builtin_add_overflow(a, b, &sum)) raise(OverflowError("Arithmetic overflow"));
  return sum;
}
inline int64 checked_add(int64 a, int64 b) {
  int64 sum;
  if (__builtin_add_overflow(a, b, &sum)) raise(OverflowError("Arithmetic overflow"));
  return sum;
}

// The byte size of a text as the program counts sizes.
inline int32 byte_size(const String& text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) raise(OverflowError("Arithmetic overflow"));
  return static_cast<int32>(text.size());
}
