/*
 * Table-driven tests of ListParser, which classifies one list line at a time as an entry,
 * malformed, ignored, or a tag of an unknown algorithm. Each case's lines go through one parser in
 * order, because it keeps state between lines: the first well-formed untagged line fixes the sum
 * width and whether one-space lines are allowed, and later untagged lines are judged by it. hex
 * builds sums from one repeated digit, since only width and hex digits matter.
 */
#include "lists/list_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Sums of each length; the parser only reads their digits.
String hex(size_t digits, char digit = 'a') {
  return String(digits, digit);
}

using Kind = ParsedLine::Kind;

// The algorithm default is compared only for entries.
struct Expected {
  Kind kind;
  String name = {};  // entry: the name; unknown_algorithm: the tag
  Algorithm algorithm = Algorithm::sha256;
  std::optional<Algorithm> alternative = std::nullopt;
};

struct Case {
  const char* what;
  std::vector<String> lines;  // one list, read in order by one parser
  std::vector<Expected> expected;
  // Passed as parse's second argument: when true, a record may hold line ends as bytes of its
  // name.
  bool nul_ended = false;
};

// alternative is set only for a width two algorithms share, such as 128 digits.
Expected entry(const String& name, Algorithm algorithm,
               std::optional<Algorithm> alternative = std::nullopt) {
  return {Kind::entry, name, algorithm, alternative};
}
Expected malformed() {
  return {Kind::malformed};
}
Expected ignored() {
  return {Kind::ignored};
}

// For tags, both spellings are accepted: "SHA256 (a) = " and "SHA2-256(a)= ". Tags must be upper
// case; an unknown or wrongly cased tag is reported by name. A tag's sum must have its algorithm's
// width. A name may itself contain ") = ", since it ends at the last one.
TEST(ListParser, Table) {
  const String s256 = hex(64);
  const String md5 = hex(32);
  // A 32-digit line after a 64-digit one is malformed. A malformed first line fixes nothing, so
  // the next line sets the width. After a two-space or '*' line, one-space lines are malformed.
  // After a one-space line, the name is everything past that space, so "  b" gives " b" and " *c"
  // gives "*c". A leading tagged line fixes neither width nor spacing.
  const std::vector<Case> cases = {
      {"untagged lengths name the digest; 128 digits are SHA-512 or BLAKE2b-512",
       {hex(32) + "  a"},
       {entry("a", Algorithm::md5)}},
      {"sha1", {hex(40) + "  a"}, {entry("a", Algorithm::sha1)}},
      {"sha224", {hex(56) + "  a"}, {entry("a", Algorithm::sha224)}},
      {"sha384", {hex(96) + "  a"}, {entry("a", Algorithm::sha384)}},
      {"128 digits",
       {hex(128, 'F') + " *a"},
       {entry("a", Algorithm::sha512, Algorithm::blake2b512)}},
      {"lengths of no digest",
       {hex(48) + "  a", hex(63) + "  a", hex(65) + "  a"},
       {malformed(), malformed(), malformed()}},
      {"the first untagged line fixes the length",
       {s256 + "  a", md5 + "  b", s256 + "  c"},
       {entry("a", Algorithm::sha256), malformed(), entry("c", Algorithm::sha256)}},
      {"a malformed first line fixes nothing",
       {hex(63) + "  x", md5 + "  b", s256 + "  c"},
       {malformed(), entry("b", Algorithm::md5), malformed()}},
      {"two spaces or a mark first: a one-space line after them is malformed",
       {s256 + " *a", s256 + "  b", s256 + " c"},
       {entry("a", Algorithm::sha256), entry("b", Algorithm::sha256), malformed()}},
      {"one space first: the name is everything after that space",
       {s256 + " a", s256 + "  b", s256 + " *c"},
       {entry("a", Algorithm::sha256), entry(" b", Algorithm::sha256),
        entry("*c", Algorithm::sha256)}},
      {"a one-byte name after one space is a one-space line, even a mark",
       {s256 + " *", s256 + "  b"},
       {entry("*", Algorithm::sha256), entry(" b", Algorithm::sha256)}},
      {"tagged lines fix no untagged style",
       {"SHA256 (t) = " + s256, s256 + " a", md5 + " b"},
       {entry("t", Algorithm::sha256), entry("a", Algorithm::sha256), malformed()}},
      {"a sum with a space in it is no shorter sum",
       {hex(32) + " " + hex(32) + "  a", hex(32) + " " + hex(8) + "\ta", hex(32) + " abc d"},
       {malformed(), malformed(), entry("abc d", Algorithm::md5)}},
      {"every tag, both writers' spellings",
       {"MD5 (a) = " + md5, "SHA1 (a) = " + hex(40), "SHA224 (a) = " + hex(56),
        "SHA2-224(a)= " + hex(56), "SHA256 (a) = " + s256, "SHA2-256(a)= " + s256,
        "SHA256(a)= " + s256, "SHA384 (a) = " + hex(96), "SHA2-384(a)= " + hex(96),
        "SHA512 (a) = " + hex(128), "SHA2-512(a)= " + hex(128), "BLAKE2b (a) = " + hex(128),
        "BLAKE2b-512 (a) = " + hex(128), "BLAKE2B-512(a)= " + hex(128), "MD5(a)= " + md5},
       {entry("a", Algorithm::md5), entry("a", Algorithm::sha1), entry("a", Algorithm::sha224),
        entry("a", Algorithm::sha224), entry("a", Algorithm::sha256), entry("a", Algorithm::sha256),
        entry("a", Algorithm::sha256), entry("a", Algorithm::sha384), entry("a", Algorithm::sha384),
        entry("a", Algorithm::sha512), entry("a", Algorithm::sha512),
        entry("a", Algorithm::blake2b512), entry("a", Algorithm::blake2b512),
        entry("a", Algorithm::blake2b512), entry("a", Algorithm::md5)}},
      {"a tag's sum of the wrong length, a tag in the wrong case",
       {"SHA256 (a) = " + md5, "sha256 (a) = " + s256},
       {malformed(), {Kind::unknown_algorithm, "sha256"}}},
      {"unknown tags are named",
       {"TIGER (a) = " + hex(48), "SM3(a)= " + s256, "BLAKE2b-256 (a) = " + s256},
       {{Kind::unknown_algorithm, "TIGER"},
        {Kind::unknown_algorithm, "SM3"},
        {Kind::unknown_algorithm, "BLAKE2b-256"}}},
      {"a tag without a sum or a name is no line",
       {"TIGER (a) = ", "TIGER () = 00", "TIGER (a) = xyz"},
       {malformed(), malformed(), malformed()}},
      {"the name ends at the last ') = '",
       {"SHA256 (a) = (b) = " + s256},
       {entry("a) = (b", Algorithm::sha256)}},
      {"escaped names, tagged and untagged",
       {"\\SHA256 (a\\\\b\\nc) = " + s256, "\\" + s256 + "  d\\re"},
       {entry("a\\b\nc", Algorithm::sha256), entry("d\re", Algorithm::sha256)}},
      {"comments, blanks and line ends",
       {"# x", "", " \t", "  " + s256 + "  a\r"},
       {ignored(), ignored(), malformed(), entry("a", Algorithm::sha256)}},
      {"NUL-ended: line ends are bytes of a name",
       {s256 + "  a\nb\r"},
       {entry("a\nb\r", Algorithm::sha256)},
       true},
      {"NUL-ended: a comment ends at its line end",
       {"# one\n# two\n" + s256 + "  a", "# only\n", "# all the record"},
       {entry("a", Algorithm::sha256), ignored(), ignored()},
       true},
      {"NUL-ended: a record holding list lines is two lists joined",
       {s256 + "  a\n" + s256 + "  b\n", s256 + "  a\nTIGER (b) = 00", "garbage\n" + md5 + "  b",
        s256 + "  a\nnot a line\r\n"},
       {malformed(), malformed(), malformed(), entry("a\nnot a line\r\n", Algorithm::sha256)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each line needs an outcome; stopping here keeps the loop from indexing past expected.
    ASSERT_EQ(c.lines.size(), c.expected.size());
    // A fresh parser per case keeps one case's fixed width and spacing out of the next.
    ListParser parser;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // Counted from 1 so the trace reads as a line number.
      SCOPED_TRACE(i + 1);
      const ParsedLine parsed = parser.parse(c.lines[i], c.nul_ended);
      const Expected& want = c.expected[i];
      EXPECT_EQ(parsed.kind, want.kind);
      if (want.kind == Kind::entry && parsed.kind == Kind::entry) {
        EXPECT_EQ(parsed.entry.name, want.name);
        EXPECT_EQ(parsed.entry.algorithm, want.algorithm);
        EXPECT_EQ(parsed.entry.alternative, want.alternative);
        // Plain and tagged lines never report the sixsum format, and the kept sum has its
        // algorithm's width, so the 128 upper-case 'F' digits stay whole.
        EXPECT_NE(parsed.entry.format, ListEntry::Format::sixsum);
        EXPECT_EQ(parsed.entry.sums[0].size(), static_cast<size_t>(info_of(want.algorithm).digits));
      }
      if (want.kind == Kind::unknown_algorithm) {
        // For an unknown tag, parsed.algorithm carries the tag text as written.
        EXPECT_EQ(parsed.algorithm, want.name);
      }
    }
  }
}

// A sixsum line, plain and in the escaped form sixsum-list writes for a name holding a
// backslash or a line end.
TEST(ListParser, SixsumLines) {
  // Widths 8, 8, 32, 40, 64 and 128, each followed by a space, as a sixsum line lays out its six
  // fields.
  const String sums =
      hex(8) + " " + hex(8) + " " + hex(32) + " " + hex(40) + " " + hex(64) + " " + hex(128) + " ";
  struct Row {
    const char* what;
    String line;
    Kind kind;
    String name;
  };
  // Without a leading backslash, a name's backslashes are kept literally. With one, only \\, \n
  // and \r are undone; any other escape, or a backslash at the end, makes the line malformed.
  const std::vector<Row> rows = {
      {"plain", sums + "a b", Kind::entry, "a b"},
      {"plain, a backslash kept as it is", sums + "a\\nb", Kind::entry, "a\\nb"},
      {"escaped: backslash, line feed, carriage return", "\\" + sums + "a\\\\b\\nc\\rd",
       Kind::entry, "a\\b\nc\rd"},
      {"escaped with an unknown escape", "\\" + sums + "a\\tb", Kind::malformed, ""},
      {"escaped, a backslash at the end", "\\" + sums + "a\\", Kind::malformed, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ListParser parser;
    const ParsedLine parsed = parser.parse(row.line, false);
    EXPECT_EQ(parsed.kind, row.kind);
    if (row.kind == Kind::entry && parsed.kind == Kind::entry) {
      EXPECT_EQ(parsed.entry.format, ListEntry::Format::sixsum);
      EXPECT_EQ(parsed.entry.name, row.name);
      // sums[5] is the 128-digit field just before the name, so checking it shows the six fields
      // were split where they should be.
      EXPECT_EQ(parsed.entry.sums[5], hex(128));
    }
  }
}

}  // namespace
