#pragma once

#include <array>

#include "digest/algorithms.h"
#include "digest/digest.h"

// What a sixsum line is: six sums of one file in a fixed order, each in lowercase
// hexadecimal, then the path, all separated by single spaces. Every program that writes or
// reads such a line takes its fields from here.
namespace sixsum_line {

inline constexpr size_t kFieldCount = 6;

// The algorithm of each field, in the order of the line: the table's rows that have a field.
inline constexpr std::array<Algorithm, kFieldCount> kFields = [] {
  std::array<Algorithm, kFieldCount> fields{};
  for (const AlgorithmInfo& info : kAlgorithms) {
    if (info.field != kNoField) fields[static_cast<size_t>(info.field)] = info.id;
  }
  return fields;
}();

// The line is a file format: every list ever written holds these six sums in this order and
// these widths, and every reader of one expects them. A table that moved or widened a field
// would change every line written and read.
static_assert(
    [] {
      size_t rows_with_a_field = 0;
      for (const AlgorithmInfo& info : kAlgorithms) rows_with_a_field += info.field != kNoField;
      for (size_t field = 0; field < kFieldCount; ++field) {
        if (info_of(kFields[field]).field != static_cast<int32>(field)) return false;
      }
      return rows_with_a_field == kFieldCount;
    }(),
    "one row for each field of the line, and one field for each of those rows");
static_assert(kFields == std::array{Algorithm::adler32, Algorithm::crc32, Algorithm::md5,
                                    Algorithm::sha1, Algorithm::sha256, Algorithm::sha512},
              "the fields of a sixsum line, in its order");
static_assert(
    [] {
      constexpr std::array<int32, kFieldCount> kDigits = {8, 8, 32, 40, 64, 128};
      for (size_t field = 0; field < kFieldCount; ++field) {
        if (info_of(kFields[field]).digits != kDigits[field]) return false;
      }
      return true;
    }(),
    "the widths of a sixsum line's fields");

// The bytes before the path: every field and the space after it.
inline constexpr int32 kSumsWidth = [] {
  int32 width = 0;
  for (const Algorithm field : kFields) width += info_of(field).digits + 1;
  return width;
}();

// The line for these sums (as the engines give them) and this path, without a line end.
String format(const std::array<String, kFieldCount>& sums, const String& path);

}  // namespace sixsum_line
