#include "lists/line_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sums of the right widths, told apart by their digit: the writer only places them.
std::array<String, sixsum_line::kFieldCount> sums() {
  std::array<String, sixsum_line::kFieldCount> all;
  for (size_t i = 0; i < all.size(); ++i) {
    all[i] = String(static_cast<size_t>(info_of(sixsum_line::kFields[i]).digits),
                    static_cast<char>('1' + i));
  }
  return all;
}

String sum(size_t field) {
  return sums()[field];
}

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
  const String all =
      sum(0) + " " + sum(1) + " " + sum(2) + " " + sum(3) + " " + sum(4) + " " + sum(5) + " ";
  struct Case {
    const char* what;
    ListStyle style;
    String name;
    String line;
  };
  const std::vector<Case> cases = {
      {"sixsum's line", {ListForm::sixsum, false, '\n'}, "d/f", all + "d/f\n"},
      {"sixsum's line, escaped",
       {ListForm::sixsum, false, '\n'},
       "d/a\\b",
       "\\" + all + "d/a\\\\b\n"},
      {"sixsum's line, NUL-ended: never escaped",
       {ListForm::sixsum, false, '\0'},
       "a\nb",
       all + "a\nb" + String(1, '\0')},
      {"md5", {ListForm::md5, false, '\n'}, "f", sum(2) + "  f\n"},
      {"sha1", {ListForm::sha1, false, '\n'}, "f", sum(3) + "  f\n"},
      {"sha256", {ListForm::sha256, false, '\n'}, "f", sum(4) + "  f\n"},
      {"sha512", {ListForm::sha512, false, '\n'}, "f", sum(5) + "  f\n"},
      {"sha256, escaped", {ListForm::sha256, false, '\n'}, "x\ny", "\\" + sum(4) + "  x\\ny\n"},
      {"sha256, NUL-ended",
       {ListForm::sha256, false, '\0'},
       "x\ny",
       sum(4) + "  x\ny" + String(1, '\0')},
      {"md5 --tag", {ListForm::md5, true, '\n'}, "f", "MD5 (f) = " + sum(2) + "\n"},
      {"sha1 --tag", {ListForm::sha1, true, '\n'}, "f", "SHA1 (f) = " + sum(3) + "\n"},
      {"sha256 --tag", {ListForm::sha256, true, '\n'}, "f", "SHA256 (f) = " + sum(4) + "\n"},
      {"sha512 --tag, escaped",
       {ListForm::sha512, true, '\n'},
       "a\\b",
       "\\SHA512 (a\\\\b) = " + sum(5) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(list_line(c.style, sums(), c.name), c.line);
  }
}

TEST(ListWriter, AFormNeedsOnlyItsFields) {
  EXPECT_EQ(fields_of(ListForm::sixsum), 0x3F);
  EXPECT_EQ(fields_of(ListForm::md5), 1 << 2);
  EXPECT_EQ(fields_of(ListForm::sha1), 1 << 3);
  EXPECT_EQ(fields_of(ListForm::sha256), 1 << 4);
  EXPECT_EQ(fields_of(ListForm::sha512), 1 << 5);
}

}  // namespace
