#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/types.h"
#include "digest/algorithms.h"
#include "digest/sixsum_line.h"

// The lines a list is written in: sixsum's own line, or the line of one sum as coreutils'
// md5sum, sha1sum, sha256sum and sha512sum write it (GNU form, or BSD form with --tag), so
// that those tools read the list as it stands.

// Which fields of a sixsum line (sixsum_line::kFields, bit i for field i) a job computes.
using FieldSet = uint8;
inline constexpr FieldSet kAllFields = (1u << sixsum_line::kFieldCount) - 1;

// The field of a sixsum line that holds the algorithm's sum; none (0) for one it does not.
constexpr FieldSet field_bit(Algorithm id) {
  const int32 field = info_of(id).field;
  return field == kNoField ? 0 : static_cast<FieldSet>(1u << field);
}

// Whether a list's lines can give this algorithm's sum alone: the job computes it (it is a
// field of a sixsum line) and lists name it (MD5, SHA-1, SHA-256 and SHA-512).
constexpr bool written_alone(Algorithm id) {
  return info_of(id).field != kNoField && in_lists(id);
}

struct ListStyle {
  // The algorithm of the one sum each line gives, written_alone; none for sixsum's line.
  std::optional<Algorithm> one_sum;
  bool tag = false;  // the BSD form "SHA256 (NAME) = SUM"; not for sixsum's line
  char end = '\n';   // '\n', or '\0' for NUL-ended records (names then are never escaped)
};

// The fields a style needs: all six, or the one of its sum.
FieldSet fields_of(const ListStyle& style);

// Whether a name must be escaped to stand in a line-ended list: it holds a line feed, a
// carriage return or a backslash.
bool name_needs_escape(std::string_view name);

// The name as coreutils escapes it: "\\" for a backslash, "\n" for a line feed, "\r" for a
// carriage return; the line then starts with one backslash.
String escape_name(std::string_view name);

// The whole line for a file, its line end included. sums holds the hexadecimal sums the
// engines gave, in the fields' order; only the fields of the style's form are read. A name
// that needs escaping in a line-ended list is escaped and the line starts with "\".
String list_line(const ListStyle& style, const std::array<String, sixsum_line::kFieldCount>& sums,
                 const String& name);
