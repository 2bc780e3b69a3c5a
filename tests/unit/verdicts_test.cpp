/*
 * Checks the verdict, NEW and MOVED lines against the text sha256sum -c writes. The expected
 * strings show the escaping rule: a name with a line end, tab, escape character or non-UTF-8 byte
 * gets a leading backslash and each of its backslashes doubled.
 */
#include "sixsum-check/verdicts.h"

#include <gtest/gtest.h>

namespace {

using Verdict = EntryOutcome::Verdict;

// The verdict lines as sha256sum -c writes them, with the names it shows (coreutils 9.4: a
// name that starts with a backslash is escaped too, so that no two names are shown alike).
TEST(Verdicts, LinesAndNamesAsSha256sumShowsThem) {
  struct Case {
    const char* what;
    String line;
    String expected;
  };
  // For example "a\nb" shows as \a\nb: the leading backslash marks an escaped name and the line
  // end becomes \n. "caf\xE9" shows as \caf\xE9, while valid UTF-8 stands unchanged.
  const Case cases[] = {
      {"ok", verdict_line(Verdict::ok, "a.txt"), "a.txt: OK"},
      {"a mismatch", verdict_line(Verdict::failed, "a.txt"), "a.txt: FAILED"},
      {"unreadable", verdict_line(Verdict::unreadable, "a.txt"), "a.txt: FAILED open or read"},
      {"missing", verdict_line(Verdict::missing, "a.txt"), "a.txt: FAILED open or read"},
      {"new", new_file_line("b/c"), "b/c: NEW"},
      {"moved", moved_line("b/c", "a/c"), "b/c: MOVED from a/c"},
      {"a line end", verdict_line(Verdict::ok, "a\nb"), "\\a\\nb: OK"},
      {"a tab", verdict_line(Verdict::ok, "a\t"), "\\a\\t: OK"},
      {"backslashes inside a name stand as they are", verdict_line(Verdict::ok, "a\\t"),
       "a\\t: OK"},
      {"a name that starts with a backslash", verdict_line(Verdict::ok, "\\a\\t"),
       "\\\\\\a\\\\t: OK"},
      {"a backslash with a line end", verdict_line(Verdict::failed, "x\\\ny"),
       "\\x\\\\\\ny: FAILED"},
      {"quotes and hashes stand as they are", verdict_line(Verdict::ok, "\"#1\""), "\"#1\": OK"},
      {"an escape character", verdict_line(Verdict::ok, "\x1b[31m"), "\\\\e[31m: OK"},
      {"a byte that is no UTF-8", verdict_line(Verdict::ok, "caf\xE9"), "\\caf\\xE9: OK"},
      {"UTF-8 stands as it is", verdict_line(Verdict::ok, "caf\xC3\xA9"), "caf\xC3\xA9: OK"},
      {"both names of a move", moved_line("n\n", "\\o"), "\\n\\n: MOVED from \\\\\\o"},
  };
  for (const Case& c : cases) {
    // Names the failing case by its description, since the lines alone may be hard to tell apart.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.line, c.expected);
  }
}

}  // namespace
