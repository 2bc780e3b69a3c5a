/*
 * Tests the parts that update an existing list. HeldList takes the list's bytes in pieces and,
 * once finished, holds each record's exact bytes with its decoded name, the list's form, or a
 * refusal text. style_for_update weighs the options asked against the held form. keep_present
 * walks the held records, looks up each named entry through a callback and passes the records it
 * keeps to a writer callback. Held lists are fed whole, one byte at a time and seven at a time, so
 * record boundaries must not depend on where the pieces are cut.
 */
#include "sixsum-list/list_update.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/error_codes.h"

namespace {

// Sums of the widths the lines need; their values are nobody's.
String sum(size_t digits, char digit = 'a') {
  return String(digits, digit);
}
// Six fields of the sixsum widths, each followed by a space, then the name.
String sixsum_line(const String& name) {
  return sum(8) + " " + sum(8) + " " + sum(32) + " " + sum(40) + " " + sum(64) + " " + sum(128) +
         " " + name;
}

// The list fed in pieces of piece bytes (0: all at once), then finished.
HeldList held_of(const String& bytes, size_t piece) {
  // finish comes after the last piece so that a last record without its end is still held.
  HeldList held;
  const size_t step = piece == 0 ? bytes.size() : piece;
  for (size_t at = 0; at < bytes.size(); at += step) {
    // The last piece is what remains: 10 bytes in steps of 7 are fed as 7, then 3.
    held.feed(bytes.data() + at, std::min(step, bytes.size() - at));
  }
  held.finish();
  return held;
}

// name is nullopt for a record with no entry, such as a comment or an empty line.
struct Record {
  String bytes;
  std::optional<String> name;
  bool operator==(const Record&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Record& record) {
  return out << "{\"" << record.bytes << "\" " << record.name.value_or("(none)") << "}";
}

std::vector<Record> records_of(const HeldList& held) {
  std::vector<Record> records;
  for (const HeldRecord& record : held.records()) records.push_back({record.bytes, record.name});
  return records;
}

// Leaves every other ListStyle field at its default.
ListStyle style(std::optional<Algorithm> one_sum, bool tag = false, char end = '\n') {
  ListStyle made;
  made.one_sum = one_sum;
  made.tag = tag;
  made.end = end;
  return made;
}

struct HeldCase {
  const char* what;
  String list;
  std::vector<Record> records;  // when it is held
  // nullopt when the list has no entry, and so no form.
  std::optional<ListStyle> form;
};

TEST(HeldList, KeepsEachRecordsBytesAndReadsItsName) {
  const String md5 = sum(32, 'F');
  // A last line without its end is held with "\n" added. CR LF stays in the bytes but not in the
  // name. An escaped name is unescaped only in name. A comment before a NUL-ended entry belongs to
  // that entry's record. A comment or empty line in a line-ended list is a record of its own with
  // no name.
  const std::vector<HeldCase> cases = {
      {"sixsum lines, the last without its line end, which it is given",
       sixsum_line("a") + "\n" + sixsum_line("b c"),
       {{sixsum_line("a") + "\n", "a"}, {sixsum_line("b c") + "\n", "b c"}},
       style(std::nullopt)},
      {"GNU lines, a mode mark, a sum in upper case and CR LF kept",
       md5 + "  one\r\n" + md5 + " *two\n",
       {{md5 + "  one\r\n", "one"}, {md5 + " *two\n", "two"}},
       style(Algorithm::md5)},
      {"an escaped name, unescaped for its comparison",
       "\\" + sum(64) + "  back\\\\slash\\nend\n",
       {{"\\" + sum(64) + "  back\\\\slash\\nend\n", "back\\slash\nend"}},
       style(Algorithm::sha256)},
      {"the BSD form",
       "MD5 (x) = " + sum(32) + "\nMD5 (y) = " + sum(32) + "\n",
       {{"MD5 (x) = " + sum(32) + "\n", "x"}, {"MD5 (y) = " + sum(32) + "\n", "y"}},
       style(Algorithm::md5, true)},
      {"a comment before a NUL-ended record's entry",
       "# notes\n" + sum(64) + "  c" + String(1, '\0'),
       {{"# notes\n" + sum(64) + "  c" + String(1, '\0'), "c"}},
       style(Algorithm::sha256, false, '\0')},
      {"NUL-ended records, a line feed in a name",
       sum(128) + "  a\nb" + String(1, '\0') + sum(128) + "  c" + String(1, '\0'),
       {{sum(128) + "  a\nb" + String(1, '\0'), "a\nb"}, {sum(128) + "  c" + String(1, '\0'), "c"}},
       style(Algorithm::sha512, false, '\0')},
      {"a comment and an empty line stay where they stand",
       "# made on Monday\n\n" + sixsum_line("a") + "\n",
       {{"# made on Monday\n", std::nullopt}, {"\n", std::nullopt}, {sixsum_line("a") + "\n", "a"}},
       style(std::nullopt)},
      {"no entry: no form", "", {}, std::nullopt},
  };
  for (const HeldCase& one : cases) {
    for (const size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(testing::Message() << one.what << ", pieces of " << piece);
      const HeldList held = held_of(one.list, piece);
      // A refusal would leave nothing meaningful to compare, so it stops the case.
      ASSERT_EQ(held.refusal(), std::nullopt);
      EXPECT_EQ(records_of(held), one.records);
      ASSERT_EQ(held.style().has_value(), one.form.has_value());
      if (one.form) {
        EXPECT_EQ(held.style()->one_sum, one.form->one_sum);
        EXPECT_EQ(held.style()->tag, one.form->tag);
        EXPECT_EQ(held.style()->end, one.form->end);
      }
      // names finds every held name and never one the list lacks.
      for (const Record& record : one.records) {
        if (record.name) {
          EXPECT_TRUE(held.names(*record.name));
        }
      }
      EXPECT_FALSE(held.names("absent"));
    }
  }
}

// A refusal text names the first offending line, counted from 1. Lines must be well-formed, of one
// form and one sum, and written neither with one space nor with a tag that exists only for sixsum
// lines. A byte-order mark or a clear-signed list is refused outright.
TEST(HeldList, RefusesWhatTheListWriterDoesNotWrite) {
  const struct {
    const char* what;
    String list;
    String refusal;
  } cases[] = {
      {"a malformed line", sixsum_line("a") + "\nnot a line\n", "line 2 is improperly formatted"},
      {"an unknown tag", "WHIRL (a) = " + sum(32) + "\n", "line 1 is improperly formatted"},
      {"two forms", sixsum_line("a") + "\n" + sum(64) + "  b\n",
       "line 2 is not in the form of line 1"},
      {"two sums", "MD5 (a) = " + sum(32) + "\nSHA1 (b) = " + sum(40) + "\n",
       "line 2 is not in the form of line 1"},
      {"one-space lines", sum(64) + " a\n", "line 1 is in a form sixsum-list does not write"},
      {"a sum written only in a sixsum line", "BLAKE2b (a) = " + sum(128) + "\n",
       "line 1 is in a form sixsum-list does not write"},
      {"a byte-order mark", "\xEF\xBB\xBF" + sixsum_line("a") + "\n",
       "it starts with a byte-order mark, which sixsum-list never writes"},
      {"a clear-signed list",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + sixsum_line("a") + "\n",
       "a clear-signed list, whose signature would no longer hold"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    EXPECT_EQ(held_of(one.list, 0).refusal(), one.refusal);
  }
}

// An option left at its default asks nothing, so only a given sum option, --tag or -z can clash
// with the held form; a list with no entry takes whatever is asked. A clash yields text naming the
// option and describing the held list, for example "-z does not match 'L', a list of SHA-512 lines
// in the BSD form".
TEST(StyleForUpdate, TheListsFormUnlessAnOptionAsksForAnother) {
  const std::optional<ListStyle> none;
  const struct {
    const char* what;
    ListStyle asked;
    std::optional<ListStyle> held;
    std::variant<ListStyle, String> settled;
  } cases[] = {
      {"nothing asked", style(std::nullopt), style(Algorithm::sha1, true, '\0'),
       style(Algorithm::sha1, true, '\0')},
      {"the same asked", style(Algorithm::sha1, true, '\0'), style(Algorithm::sha1, true, '\0'),
       style(Algorithm::sha1, true, '\0')},
      {"a list without an entry", style(Algorithm::md5, false, '\0'), none,
       style(Algorithm::md5, false, '\0')},
      {"another sum", style(Algorithm::sha256), style(std::nullopt),
       String("--sha256 does not match 'L', a list of sixsum lines")},
      {"--tag", style(Algorithm::md5, true), style(Algorithm::md5),
       String("--tag does not match 'L', a list of MD5 lines")},
      {"-z", style(std::nullopt, false, '\0'), style(Algorithm::sha512, true),
       String("-z does not match 'L', a list of SHA-512 lines in the BSD form")},
      {"-z asked of a list of lines, no -z of a NUL-ended list", style(Algorithm::sha1),
       style(Algorithm::sha256, false, '\0'),
       String("--sha1 does not match 'L', a list of SHA-256 lines, NUL-ended")},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    const std::variant<ListStyle, String> settled = style_for_update(one.asked, one.held, "L");
    // The alternatives are compared first, so the std::get calls below cannot throw.
    ASSERT_EQ(settled.index(), one.settled.index());
    if (const String* words = std::get_if<String>(&settled)) {
      EXPECT_EQ(*words, std::get<String>(one.settled));
    } else {
      const ListStyle& got = std::get<ListStyle>(settled);
      const ListStyle& wanted = std::get<ListStyle>(one.settled);
      EXPECT_EQ(got.one_sum, wanted.one_sum);
      EXPECT_EQ(got.tag, wanted.tag);
      EXPECT_EQ(got.end, wanted.end);
    }
  }
}

TEST(KeepPresent, KeepsTheBytesOfWhatIsThereAndDropsTheRest) {
  using platform::EntryKind;
  const String md5 = sum(32);
  // The list holds a comment, a CR LF line, an escaped name, and names that lookup will find gone,
  // a folder or refused.
  const String list = "# notes\n" + md5 + "  kept\r\n" + md5 + "  gone\n" + md5 + "  a-folder\n" +
                      md5 + "  refused\n" + "\\" + md5 + "  kept\\\\too\n";
  const std::map<String, platform::Result<EntryKind>> there = {
      {"kept", EntryKind::file},
      {"kept\\too", EntryKind::file},
      {"gone", platform::windows_error(platform::winerror::kFileNotFound)},
      {"a-folder", EntryKind::folder},
      {"refused", platform::windows_error(platform::winerror::kAccessDenied)},
  };
  const HeldList held = held_of(list, 0);
  ASSERT_EQ(held.refusal(), std::nullopt);
  std::vector<String> looked;
  // there.at throws for a name outside the map, and looked records the order of the calls.
  const LookByName look = [&](const String& name) {
    looked.push_back(name);
    return there.at(name);
  };
  String written;
  std::vector<String> told;
  // keep_present clears all_looked when a lookup fails for a reason other than absence.
  bool all_looked = true;
  const bool done = keep_present(
      held, look,
      [&](const String& block) {
        written += block;
        return true;
      },
      [&](const String& name, const String& words) { told.push_back(name + ": " + words); },
      all_looked);
  EXPECT_TRUE(done);
  EXPECT_FALSE(all_looked);
  // Lookups follow list order, use the decoded name ("kept\\too") and skip the comment.
  EXPECT_EQ(looked, (std::vector<String>{"kept", "gone", "a-folder", "refused", "kept\\too"}));
  // What could not be looked at is kept: the run fails and LIST stays as it was.
  EXPECT_EQ(written, "# notes\n" + md5 + "  kept\r\n" + md5 + "  refused\n" + "\\" + md5 +
                         "  kept\\\\too\n");
  // A missing name or a folder is dropped with a note; a refused lookup is kept and reported with
  // its error text.
  EXPECT_EQ(told, (std::vector<String>{"gone: no longer there, dropped",
                                       "a-folder: no longer a regular file, dropped",
                                       "refused: Permission denied"}));
}

// The writer refuses its first block, which ends the walk with false. all_looked stays true
// because no lookup failed.
TEST(KeepPresent, AnOutputThatTakesNoMoreEndsIt) {
  const HeldList held = held_of(sixsum_line("a") + "\n" + sixsum_line("b") + "\n", 0);
  int32 writes = 0;
  bool all_looked = true;
  EXPECT_FALSE(keep_present(
      held,
      [](const String&) {
        return platform::Result<platform::EntryKind>(platform::EntryKind::file);
      },
      [&](const String&) {
        ++writes;
        return false;
      },
      [](const String&, const String&) {}, all_looked));
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(all_looked);
}

}  // namespace
