/*
 * Reads a line in the ANSI code page only in an unmarked list where it is not UTF-8.
 */
#include "lists/list_reader.h"

#include "platform/text.h"

std::string_view ListReader::as_text(std::string_view line) {
  if (decoder_.encoding() != ListDecoder::Encoding::bytes || is_utf8(line)) return line;
  ansi_ = platform::ansi_to_utf8(line);
  return ansi_;
}
