#pragma once

#include <array>
#include <memory>

#include "digest/digest.h"

// What a sixsum line is: six sums of one file in a fixed order, each in lowercase
// hexadecimal, then the path, all separated by single spaces. Every program that writes or
// reads such a line takes its fields from here.
namespace sixsum_line {

// One field of the line.
struct Field {
  // The engine that computes it.
  std::unique_ptr<Digest> (*make)();
  // As the status line shows it.
  const char* name;
  // Its width in hexadecimal digits.
  int32 digits;
  // Its time per byte relative to the others, for a status line's time left: the
  // benchmark's milliseconds per 256 MiB read from the cache (bench/results.md).
  int32 cost;
};

inline constexpr size_t kFieldCount = 6;

// The fields in the order of the line.
extern const std::array<Field, kFieldCount> kFields;

// The bytes before the path: every field and the space after it.
inline constexpr int32 kSumsWidth = 8 + 8 + 32 + 40 + 64 + 128 + 6;

// The line for these sums (as the engines give them) and this path, without a line end.
String format(const std::array<String, kFieldCount>& sums, const String& path);

}  // namespace sixsum_line
