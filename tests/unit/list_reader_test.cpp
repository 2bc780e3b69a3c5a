#include "lists/list_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
  String text;
  bool too_long = false;
  bool nul_ended = false;
  bool armour = false;
  bool outside = false;  // after a clear-signed list's signature
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "{\"" << seen.text << "\"" << (seen.too_long ? " too_long" : "")
             << (seen.nul_ended ? " nul_ended" : "") << (seen.armour ? " armour" : "")
             << (seen.outside ? " outside" : "") << "}";
}

// The lines of bytes fed in pieces of piece bytes (0: all at once).
std::vector<Seen> lines_of(const String& bytes, size_t piece) {
  std::vector<Seen> seen;
  const auto each = [&](const ListLine& line) {
    seen.push_back({String(line.too_long ? std::string_view() : line.text), line.too_long,
                    line.nul_ended, line.armour, line.unsigned_text});
  };
  ListReader reader;
  const size_t step = piece == 0 ? bytes.size() : piece;
  for (size_t at = 0; at < bytes.size(); at += step) {
    reader.feed(bytes.data() + at, std::min(step, bytes.size() - at), each);
  }
  reader.finish(each);
  return seen;
}

String utf16le_with_mark(const String& ascii) {
  String bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

Seen text(const String& line) {
  return {line};
}
// A line of the armour: only its place is compared, not its text.
Seen armour() {
  return {"", false, false, true};
}
// A line after the signature, never read as a list line.
Seen outside() {
  return {"", false, false, false, true};
}

TEST(ListReader, GivesTheSameLinesHoweverTheBytesAreCut) {
  const String sum(64, 'a');
  const String signed_list =
      "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\n" + sum + "  a\r\n- " + sum +
      "  -b\r\n-----BEGIN PGP SIGNATURE-----\r\nAAAA\r\n-----END PGP SIGNATURE-----\r\n";
  struct Case {
    const char* what;
    String bytes;
    std::vector<Seen> expected;
  };
  const std::vector<Case> cases = {
      {"UTF-16 with its mark, clear-signed, CRLF",
       utf16le_with_mark(signed_list),
       {armour(), armour(), armour(), text(sum + "  a\r"), text(sum + "  -b\r"), armour(), armour(),
        armour()}},
      {"lines after the signature are not signed; blank lines before the armour are nothing",
       "\n\r\n" + signed_list + "\n" + sum + "  evil.sh\r\n- " + sum + "  x\n",
       {text(""), text("\r"), armour(), armour(), armour(), text(sum + "  a\r"),
        text(sum + "  -b\r"), armour(), armour(), armour(), armour(), outside(), outside()}},
      {"a UTF-8 mark dropped, the last line without its end",
       "\xEF\xBB\xBF" + sum + "  caf\xC3\xA9\n" + sum + "  z",
       {text(sum + "  caf\xC3\xA9"), text(sum + "  z")}},
      {"NUL-ended records: a line end is part of a name, no armour",
       String("-----BEGIN PGP SIGNED MESSAGE-----\0", 35) + sum + String("  a\nb\0", 6),
       {{"-----BEGIN PGP SIGNED MESSAGE-----", false, true, false},
        {sum + "  a\nb", false, true, false}}},
      {"a line longer than any list line",
       String(kMaxListLine + 10, 'x') + "\n" + sum + "  ok\n",
       {{"", true, false, false}, text(sum + "  ok")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece);
      std::vector<Seen> seen = lines_of(c.bytes, piece);
      for (Seen& line : seen) {
        if (line.armour) line.text.clear();
      }
      EXPECT_EQ(seen, c.expected);
    }
  }
}

}  // namespace

// Whether a line is UTF-8, or is to be read in the ANSI code page. ASCII goes eight bytes at
// a time: what is not ASCII is judged where it stands, within a word or across two.
TEST(IsUtf8, JudgesEveryByteWhereverTheWordsEnd) {
  struct Case {
    std::string text;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"0123456789abcdef", true},
      {"0123456\xc3\xa9z", true},      // a two-byte character across the word's end
      {"01234567\xe2\x82\xac", true},  // a three-byte character starting a word
      {"01234567\xff", false},         // no byte of UTF-8, after a whole word
      {"0123\xff"
       "567",
       false},                                 // the same inside the first word
      {"0123456789\xc3", false},               // cut short at the end
      {"01234567\xc0\x80", false},             // an overlong form
      {"0123456789abcde\xed\xa0\x80", false},  // a UTF-16 surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_utf8(c.text), c.utf8) << testing::PrintToString(c.text);
  }
}
