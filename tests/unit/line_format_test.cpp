/*
 * Tests writing list lines and reading them back with the checker's parser. sums() makes one
 * placeholder per sixsum field at that field's width, each filled with its own digit, so the
 * expected strings show which field list_line placed where. A ListStyle holds an optional single
 * algorithm, the tag flag and the line end. The round-trip test writes every form with real sums
 * of "abc", filling only the fields fields_of selects, then strips the end byte and parses the
 * line with a fresh ListParser.
 */
#include "lists/line_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "lists/list_parser.h"

namespace {

// Sums of the right widths, told apart by their digit: the writer only places them.
std::array<String, sixsum_line::kFieldCount> sums() {
  // The width comes from info_of(...).digits; field i is filled with the digit '1' + i, so field 2
  // (MD5, 32 digits) is thirty-two '3's.
  std::array<String, sixsum_line::kFieldCount> all;
  for (size_t i = 0; i < all.size(); ++i) {
    all[i] = String(static_cast<size_t>(info_of(sixsum_line::kFields[i]).digits),
                    static_cast<char>('1' + i));
  }
  return all;
}

// Rebuilds the whole array to return one entry.
String sum(size_t field) {
  return sums()[field];
}

// A backslash, line feed or carriage return needs escaping, and escape_name doubles the backslash
// and writes the other two as \n and \r. A tab, quotes and UTF-8 bytes are left as they are.
TEST(ListWriter, EscapesNamesAsCoreutilsDoes) {
  struct Case {
    String name;
    bool needs;
    String escaped;
  };
  const std::vector<Case> cases = {
      {"plain name.txt", false, "plain name.txt"},
      {"dir/sub/f", false, "dir/sub/f"},
      {"a\\b", true, "a\\\\b"},
      {"line\nend", true, "line\\nend"},
      {"cr\rname", true, "cr\\rname"},
      {"\\\n\r\\", true, "\\\\\\n\\r\\\\"},
      {"tab\there \"quoted\" \xc3\xbc", false, "tab\there \"quoted\" \xc3\xbc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_needs_escape(c.name), c.needs);
    EXPECT_EQ(escape_name(c.name), c.escaped);
  }
}

TEST(ListWriter, WritesEachFormItsLine) {
  // In a sixsum line each of the six fields is followed by one space, and the name comes straight
  // after the last.
  const String all =
      sum(0) + " " + sum(1) + " " + sum(2) + " " + sum(3) + " " + sum(4) + " " + sum(5) + " ";
  struct Case {
    const char* what;
    ListStyle style;
    String name;
    String line;
  };
  // An escaped line gets one leading backslash before everything. A NUL-ended line is never
  // escaped, even with a line feed in its name. A single-sum line is the sum, two spaces and the
  // name, and --tag writes "ALG (name) = sum".
  const std::vector<Case> cases = {
      {"sixsum's line", {std::nullopt, false, '\n'}, "d/f", all + "d/f\n"},
      {"sixsum's line, escaped", {std::nullopt, false, '\n'}, "d/a\\b", "\\" + all + "d/a\\\\b\n"},
      {"sixsum's line, NUL-ended: never escaped",
       {std::nullopt, false, '\0'},
       "a\nb",
       all + "a\nb" + String(1, '\0')},
      {"md5", {Algorithm::md5, false, '\n'}, "f", sum(2) + "  f\n"},
      {"sha1", {Algorithm::sha1, false, '\n'}, "f", sum(3) + "  f\n"},
      {"sha256", {Algorithm::sha256, false, '\n'}, "f", sum(4) + "  f\n"},
      {"sha512", {Algorithm::sha512, false, '\n'}, "f", sum(5) + "  f\n"},
      {"sha256, escaped", {Algorithm::sha256, false, '\n'}, "x\ny", "\\" + sum(4) + "  x\\ny\n"},
      {"sha256, NUL-ended",
       {Algorithm::sha256, false, '\0'},
       "x\ny",
       sum(4) + "  x\ny" + String(1, '\0')},
      {"md5 --tag", {Algorithm::md5, true, '\n'}, "f", "MD5 (f) = " + sum(2) + "\n"},
      {"sha1 --tag", {Algorithm::sha1, true, '\n'}, "f", "SHA1 (f) = " + sum(3) + "\n"},
      {"sha256 --tag", {Algorithm::sha256, true, '\n'}, "f", "SHA256 (f) = " + sum(4) + "\n"},
      {"sha512 --tag, escaped",
       {Algorithm::sha512, true, '\n'},
       "a\\b",
       "\\SHA512 (a\\\\b) = " + sum(5) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // sums() supplies all six fields even for one-sum styles, so the writer must choose the right
    // one by itself.
    EXPECT_EQ(list_line(c.style, sums(), c.name), c.line);
  }
}

// Sums of "abc", from Python's zlib and hashlib.
const String kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";
const String kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const String kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const String kSha512Abc =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
    "ebbd454d4423643ce80e2a9ac94fa54ca49f";
// A sixsum line's fields of "abc": Adler-32, CRC-32, MD5, SHA-1, SHA-256, SHA-512.
const std::array<String, sixsum_line::kFieldCount> kAbc = {"024d0127", "352441c2", kMd5Abc,
                                                           kSha1Abc,   kSha256Abc, kSha512Abc};

// Every form sixsum-list writes is read back by the checker's parser as the entry it was
// written for: the name, the algorithm and the sums. The writer is given only the fields
// fields_of names, as a job computes only those.
TEST(ListWriter, EveryFormReadsBackAsItsEntry) {
  using Format = ListEntry::Format;
  // one_sum and tag describe what is written; format, algorithm, alternative and sum describe what
  // the parser should report.
  struct Form {
    const char* what;
    std::optional<Algorithm> one_sum;
    bool tag;
    Format format;
    // gnu and tagged: what the parser reads the line as.
    Algorithm algorithm;
    std::optional<Algorithm> alternative;
    String sum;
  };
  // The sixsum form's sum stays empty because all six parsed sums are compared with kAbc instead.
  const std::vector<Form> forms = {
      {"sixsum", std::nullopt, false, Format::sixsum, Algorithm::sha256, std::nullopt, ""},
      {"--md5", Algorithm::md5, false, Format::gnu, Algorithm::md5, std::nullopt, kMd5Abc},
      {"--md5 --tag", Algorithm::md5, true, Format::tagged, Algorithm::md5, std::nullopt, kMd5Abc},
      {"--sha1", Algorithm::sha1, false, Format::gnu, Algorithm::sha1, std::nullopt, kSha1Abc},
      {"--sha1 --tag", Algorithm::sha1, true, Format::tagged, Algorithm::sha1, std::nullopt,
       kSha1Abc},
      {"--sha256", Algorithm::sha256, false, Format::gnu, Algorithm::sha256, std::nullopt,
       kSha256Abc},
      {"--sha256 --tag", Algorithm::sha256, true, Format::tagged, Algorithm::sha256, std::nullopt,
       kSha256Abc},
      // Untagged, 128 digits read as SHA-512 or BLAKE2b-512, as b2sum would have written them.
      {"--sha512", Algorithm::sha512, false, Format::gnu, Algorithm::sha512, Algorithm::blake2b512,
       kSha512Abc},
      {"--sha512 --tag", Algorithm::sha512, true, Format::tagged, Algorithm::sha512, std::nullopt,
       kSha512Abc},
  };
  // The second name holds a backslash, a line feed and a carriage return, so '\n' lines must
  // escape it and '\0' records must carry it raw.
  const std::vector<String> names = {"dir/a name", "back\\slash, line\nfeed, carriage\rreturn"};
  for (const Form& form : forms) {
    for (const char end : {'\n', '\0'}) {
      for (const String& name : names) {
        SCOPED_TRACE(String(form.what) + (end == '\0' ? ", NUL-ended, " : ", ") + name);
        const ListStyle style = {form.one_sum, form.tag, end};
        // A form of one sum has its engine alone to run.
        EXPECT_EQ(std::popcount(fields_of(style)), form.one_sum ? 1 : 6);
        // Fields that fields_of does not select stay empty strings, just as a job would leave them
        // uncomputed.
        std::array<String, sixsum_line::kFieldCount> sums;
        for (size_t field = 0; field < sums.size(); ++field) {
          // Bit i of fields_of(style) selects field i, in kAbc's order.
          if ((fields_of(style) >> field) & 1u) sums[field] = kAbc[field];
        }
        String line = list_line(style, sums, name);
        // The end byte is checked and then removed, because the parser takes a line without its
        // end.
        ASSERT_EQ(line.back(), end);
        line.pop_back();
        ListParser parser;
        // The second argument tells the parser that the record is NUL-ended, so line ends inside
        // it are bytes of the name.
        const ParsedLine parsed = parser.parse(line, end == '\0');
        ASSERT_EQ(parsed.kind, ParsedLine::Kind::entry) << line;
        EXPECT_EQ(parsed.entry.name, name);
        EXPECT_EQ(parsed.entry.format, form.format);
        // A sixsum entry carries all six sums; a gnu or tagged entry keeps its single sum in
        // sums[0].
        if (form.format == Format::sixsum) {
          EXPECT_EQ(parsed.entry.sums, kAbc);
        } else {
          EXPECT_EQ(parsed.entry.algorithm, form.algorithm);
          // Only the untagged 128-digit form is ambiguous, so only it reports blake2b512 as the
          // alternative.
          EXPECT_EQ(parsed.entry.alternative, form.alternative);
          EXPECT_EQ(parsed.entry.sums[0], form.sum);
        }
      }
    }
  }
}

}  // namespace
