#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/types.h"
#include "digest/algorithms.h"
#include "digest/sixsum_line.h"

// One checkable line of a list.
struct ListEntry {
  enum class Format : uint8 {
    sixsum,  // "adler32 crc32 md5 sha1 sha256 sha512 NAME", as sixsum writes it
    gnu,     // "SUM  NAME", "SUM *NAME" or "SUM NAME" (sha256sum and the like)
    tagged,  // "SHA256 (NAME) = SUM" (sha256sum --tag, BSD) or "SHA2-256(NAME)= SUM" (openssl)
  };
  Format format = Format::sixsum;
  Algorithm algorithm = Algorithm::sha256;  // gnu and tagged only
  // gnu only: another algorithm whose sums have the same width, which the width alone cannot
  // tell apart (128 digits: sha512sum's SHA-512 or b2sum's BLAKE2b-512). The file matches
  // when its sum by either is the one given.
  std::optional<Algorithm> alternative;
  // The list's name says which of the two its lines are (B2SUMS, SHA512SUMS): algorithm is
  // that one, and the alternative is only tried when its sum does not match.
  bool alternative_on_mismatch = false;
  // Lowercase hexadecimal. sixsum: the six fields in their order; gnu and tagged: sums[0].
  std::array<String, sixsum_line::kFieldCount> sums;
  // The path to check, exactly as its bytes stand (GNU escapes undone). "-" is the file of
  // that name: a list never makes the checker read its standard input.
  String name;
};

// Whether a record holds a line feed followed by a line that is itself a list entry: cut at
// each line feed after its first, the lines it would be in a list of lines. A NUL-ended list
// with such a record reads as two lists joined (ListParser::parse).
bool holds_a_list_line(std::string_view record);

struct ParsedLine {
  enum class Kind : uint8 {
    entry,              // a line to check
    ignored,            // empty, or a comment ("#" its first byte), as sha256sum -c skips them
    malformed,          // anything else
    unknown_algorithm,  // a tagged line whose tag names no digest this checker knows
  };
  Kind kind = Kind::malformed;
  ListEntry entry;
  String algorithm;  // unknown_algorithm: the tag as the line gives it
};

// Reads the lines of one list in order. As sha256sum -c does, the first untagged (GNU) line
// fixes two things for the untagged lines after it: the separator, one space alone
// ("SUM NAME", BSD's -r) or a space and a mode mark ("SUM  NAME", "SUM *NAME"); and the
// sum's length, so that a damaged sum never turns into another algorithm's. A line breaking
// either is malformed. After a one-space line the name is everything after that one space,
// blanks and "*" included. The first untagged line is one-space when the byte after its
// space is neither a space nor "*", or is its last.
//
// A one-space line whose name starts with a run of 8 or more hexadecimal digits and a blank
// is malformed: it is a sum with a space in it (two sums' worth of digits), not the sum of a
// file whose name starts with digits.
class ListParser {
 public:
  // Reads one line of a list, its line end already taken off. Blanks before the line's first
  // field are not part of it; a line of blanks alone is malformed, and so is a line holding
  // a zero byte, which no name can. In a list of lines ended by line feeds, a carriage
  // return before the line feed (a list written on Windows) is not part of the line either.
  //
  // In a list of NUL-ended records, line feeds and carriage returns are bytes of the name,
  // but for two things. A comment ends at its line end, and what follows it is read as the
  // record. And a record that holds a line feed followed by a line that is itself a list
  // entry is malformed: that is two lists joined (one NUL-ended, one of lines), whose lines
  // would otherwise become one long name, and none of them would be checked.
  ParsedLine parse(std::string_view line, bool nul_ended = false);

 private:
  enum class Separator : uint8 { unknown, one_space, mode_mark };
  std::optional<ListEntry> parse_untagged(std::string_view line, bool escaped);

  Separator separator_ = Separator::unknown;
  size_t digits_ = 0;  // of the untagged lines; 0 until the first one
};
