/*
 * Tests NameList, which reads a file of names separated by a chosen end byte and, once open()
 * succeeds, gives one NamedPath per call to next() until it returns nothing. In the table, empty
 * names yield nothing and a last name without an end byte still counts. A CR before the LF is
 * dropped only on Windows. A NUL inside a newline-separated name gives the name with an EINVAL
 * failure rather than ending the list. Separate tests cover a file that cannot be opened and names
 * that straddle the reader's chunks.
 */
#include "jobs/name_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "test_support.h"

namespace {

struct Case {
  const char* name;
  std::string content;
  // The separator byte, '\n' or '\0'.
  char end;
  // Each name given, "!" after one that fails (a name that can be no path).
  std::vector<String> posix;
  std::vector<String> windows;
};

// With '\0' as the end byte, newlines and CRs belong to the names, and the empty name between two
// NULs is skipped.
const Case kCases[] = {
    {"LinesAndALastWithoutEnd", "a\nb c\nlast", '\n', {"a", "b c", "last"}, {"a", "b c", "last"}},
    {"EmptyLinesNameNothing", "\n\na\n\n\nb\n\n", '\n', {"a", "b"}, {"a", "b"}},
    // Windows drops a CR before the LF; on POSIX it is part of the name.
    {"CarriageReturns", "a\r\nb\r\n\r\n", '\n', {"a\r", "b\r", "\r"}, {"a", "b"}},
    {"NulEndedNamesHoldLineEnds",
     std::string("a\nb\0\0c\r\n\0", 9),
     '\0',
     {"a\nb", "c\r\n"},
     {"a\nb", "c\r\n"}},
    {"ANulInALineIsNoPath",
     std::string("a\0b\nc\n", 6),
     '\n',
     {String("a\0b", 3) + "!", "c"},
     {String("a\0b", 3) + "!", "c"}},
    {"NothingAtAll", "", '\n', {}, {}},
};

class NameListTest : public testing::TestWithParam<Case> {};

TEST_P(NameListTest, GivesEachNameAsItIsRead) {
  const Case& c = GetParam();
  test::TempDir dir;
  NameList list(dir.write("names", c.content), c.end);
  // open() gives an empty optional on success, so asserting it false means the file opened.
  ASSERT_FALSE(list.open());
  std::vector<String> seen;
  while (const std::optional<NamedPath> named = list.next()) {
    // Marking failures with "!" lets a single vector comparison check both the names and which of
    // them failed.
    seen.push_back(named->path + (named->failure ? "!" : ""));
    if (named->failure) {
      EXPECT_EQ(*named->failure, platform::errno_error(EINVAL));
    }
    // Stops a list that never returns nullopt from looping forever.
    ASSERT_LT(seen.size(), 100u) << "the list does not end";
  }
  EXPECT_EQ(seen, test::kWindows ? c.windows : c.posix);
}

INSTANTIATE_TEST_SUITE_P(Files, NameListTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(NameList, AFileThatCannotBeOpenedSaysWhy) {
  test::TempDir dir;
  NameList list(dir.path() + "/missing", '\n');
  const std::optional<platform::OsCode> refused = list.open();
  ASSERT_TRUE(refused);
  // No platform branch here: the refusal is expected as the Windows file-not-found code
  // everywhere, and next() then gives nothing.
  EXPECT_EQ(*refused, platform::windows_error(platform::winerror::kFileNotFound));
  EXPECT_FALSE(list.next());
}

// Longer than one chunk of the reader: names cut by a chunk's end come out whole.
TEST(NameList, NamesAcrossChunks) {
  test::TempDir dir;
  std::string content;
  std::vector<String> expected;
  // Lines of 14 to 18 bytes, 348890 bytes in all, so many names are cut by a chunk boundary.
  for (int i = 0; i < 20000; ++i) {
    expected.push_back("folder/name-" + std::to_string(i));
    content += expected.back() + "\n";
  }
  NameList list(dir.write("names", content), '\n');
  ASSERT_FALSE(list.open());
  std::vector<String> seen;
  while (const std::optional<NamedPath> named = list.next()) seen.push_back(named->path);
  EXPECT_EQ(seen, expected);
}

}  // namespace
