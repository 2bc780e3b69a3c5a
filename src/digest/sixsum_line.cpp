/*
 * Joins six sums and a path into one space-separated line, totalling its length with overflow
 * checks before building it.
 */
#include "digest/sixsum_line.h"

#include "errors/checked.h"

namespace sixsum_line {

String format(const std::array<String, kFieldCount>& sums, const String& path) {
  int32 length = 0;
  // Each sum counts one space after it, so full-width sums give 286 bytes before the path.
  for (const String& sum : sums) length = checked_add(checked_add(length, byte_size(sum)), 1);
  length = checked_add(length, byte_size(path));
  String line;
  line.reserve(static_cast<size_t>(length));
  for (const String& sum : sums) {
    line += sum;
    line += ' ';
  }
  line += path;
  return line;
}

}  // namespace sixsum_line
