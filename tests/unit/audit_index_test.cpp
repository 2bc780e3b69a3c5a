#include "sixsum-check/audit_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using Rules = platform::PathRules;

TEST(AuditKey, DropsDotsAndDoubledSeparatorsAndKeepsLetterCase) {
  struct Case {
    const char* name;
    Rules rules;
    const char* key;
  };
  const Case cases[] = {
      {"./a//b/", Rules::Posix, "a/b"},
      {"/a/./b", Rules::Posix, "/a/b"},
      {"a", Rules::Posix, "a"},
      {"./", Rules::Posix, ""},
      // A backslash is a byte of a POSIX name, a separator on Windows.
      {"a\\b", Rules::Posix, "a\\b"},
      {".\\a\\\\b", Rules::Windows, "a/b"},
      {"\\a/b", Rules::Windows, "/a/b"},
      // Letter case is compared apart from the key, on Windows too.
      {"Photos/A.jpg", Rules::Windows, "Photos/A.jpg"},
      {"..//a", Rules::Posix, "../a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audit_key(c.name, c.rules), c.key);
  }
}

TEST(AuditKey, CaseBlindLowersAsciiLettersOnly) {
  EXPECT_EQ(case_blind("Photos/A.JPG"), "photos/a.jpg");
  // "É" in UTF-8, and a byte above ASCII's range that is a letter in no encoding here.
  EXPECT_EQ(case_blind("\xC3\x89-\xC9"), "\xC3\x89-\xC9");
}

// Each key is kept once, and its bytes stay where they are while the table grows.
TEST(AuditNames, EachKeyOnce) {
  AuditNames names;
  std::vector<std::string_view> kept;
  for (int32 i = 0; i < 5000; ++i) {
    const AuditNames::Id id = names.intern("folder/" + std::to_string(i));
    ASSERT_EQ(id, static_cast<AuditNames::Id>(i));
    kept.push_back(names.key(id));
  }
  for (int32 i = 0; i < 5000; ++i) {
    const String key = "folder/" + std::to_string(i);
    EXPECT_EQ(names.intern(key), static_cast<AuditNames::Id>(i));
    EXPECT_EQ(names.find(key), static_cast<AuditNames::Id>(i));
    EXPECT_EQ(names.key(i).data(), kept[i].data());
  }
  EXPECT_EQ(names.find("folder/5000"), AuditNames::kNone);
  EXPECT_EQ(names.find("Folder/1"), AuditNames::kNone);
}

// Names found by the check (kFound) may be paired, letter case aside, with a path met that no
// name gives exactly: the first in the order they were noted, one path to a name; a name met
// exactly or missing (listed, not found) never.
TEST(AuditNames, CaseBlindPairsInNotedOrderOnceEach) {
  AuditNames names;
  const auto note = [&](const char* key, uint8 flags) {
    const AuditNames::Id id = names.intern(key);
    names.flags(id) |= flags;
    return id;
  };
  const AuditNames::Id upper = note("Photos/A.jpg", AuditNames::kListed | AuditNames::kFound);
  const AuditNames::Id lower = note("photos/a.JPG", AuditNames::kListed | AuditNames::kFound);
  const AuditNames::Id met = note("photos/B.jpg", AuditNames::kListed | AuditNames::kFound);
  note("photos/C.jpg", AuditNames::kListed);  // its file was missing
  EXPECT_EQ(names.intern("Photos/A.jpg"), upper);
  EXPECT_EQ(names.find("photos/a.JPG"), lower);
  EXPECT_EQ(names.find("photos/a.jpg"), AuditNames::kNone);
  names.index_case_blind();
  names.flags(met) |= AuditNames::kMet;

  struct Step {
    const char* key;
    AuditNames::Id claimed;
  };
  const Step steps[] = {
      {"PHOTOS/a.jpg", upper},
      {"photos/A.JPG", lower},
      {"photos/a.jpg", AuditNames::kNone},
      {"photos/b.jpg", AuditNames::kNone},
      {"photos/c.jpg", AuditNames::kNone},
      {"elsewhere", AuditNames::kNone},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    EXPECT_EQ(names.has_open_case_blind(step.key), step.claimed != AuditNames::kNone);
    EXPECT_EQ(names.claim_case_blind(step.key), step.claimed);
  }
}

// A sum of a field's width, every digit c.
String digits(size_t field, char c) {
  return String(static_cast<size_t>(info_of(sixsum_line::kFields[field]).digits), c);
}

// Fields in line order: Adler-32, CRC-32, MD5, SHA-1, SHA-256, SHA-512.
constexpr size_t kMd5 = 2;
constexpr size_t kSha1 = 3;
constexpr size_t kSha256 = 4;
constexpr size_t kSha512 = 5;

ListEntry sixsum_entry(const char (&fill)[7]) {
  ListEntry entry;
  entry.format = ListEntry::Format::sixsum;
  for (size_t field = 0; field < 6; ++field) entry.sums[field] = digits(field, fill[field]);
  return entry;
}

ListEntry one_sum_entry(Algorithm algorithm, String sum) {
  ListEntry entry;
  entry.format = ListEntry::Format::gnu;
  entry.algorithm = algorithm;
  entry.sums[0] = std::move(sum);
  return entry;
}

using FileSums = std::array<String, sixsum_line::kFieldCount>;

FileSums file_sums(const char (&fill)[7]) {
  FileSums sums;
  for (size_t field = 0; field < 6; ++field) {
    if (fill[field] != '-') sums[field] = digits(field, fill[field]);
  }
  return sums;
}

struct TakeCase {
  const char* name;
  std::vector<ListEntry> entries;
  FieldSet wanted;  // before the first file
  // Each file's sums ("-": not read), and the entry it takes, or none.
  std::vector<std::pair<FileSums, std::optional<MissingIndex::Id>>> files;
};

void PrintTo(const TakeCase& c, std::ostream* out) {
  *out << c.name;
}

const TakeCase kTakeCases[] = {
    {"ASixsumLineNeedsEverySum",
     {sixsum_entry("aaaaaa")},
     kAllFields,
     {{file_sums("aabaaa"), std::nullopt},
      {file_sums("aaaaaa"), 0},
      {file_sums("aaaaaa"), std::nullopt}}},
    {"FirstInListOrderWhateverItsKey",
     // Keyed by SHA-512, by SHA-256 (looked up first), by SHA-512.
     {sixsum_entry("aaaacd"), one_sum_entry(Algorithm::sha256, digits(kSha256, 'c')),
      one_sum_entry(Algorithm::sha512, digits(kSha512, 'd'))},
     kAllFields,
     {{file_sums("aaaacd"), 0},
      {file_sums("aaaacd"), 1},
      {file_sums("aaaacd"), 2},
      {file_sums("aaaacd"), std::nullopt}}},
    {"CopiesTakeEntriesOfOneSumInListOrder",
     {one_sum_entry(Algorithm::sha1, digits(kSha1, 'e')),
      one_sum_entry(Algorithm::sha1, digits(kSha1, 'e')),
      one_sum_entry(Algorithm::sha1, digits(kSha1, 'e'))},
     static_cast<FieldSet>(1u << kSha1),
     {{file_sums("---e--"), 0},
      {file_sums("---e--"), 1},
      {file_sums("---e--"), 2},
      {file_sums("---e--"), std::nullopt}}},
    {"OneSumInTwoFieldsIsTwoKeys",
     {one_sum_entry(Algorithm::md5, digits(kMd5, '1')),
      one_sum_entry(Algorithm::sha256, digits(kSha256, '1'))},
     static_cast<FieldSet>(1u << kMd5 | 1u << kSha256),
     {{file_sums("--2-1-"), 1}, {file_sums("--1-2-"), 0}}},
    {"ADigestOfNoFieldIsNeverMatched",
     {one_sum_entry(Algorithm::sha384, String(96, 'f'))},
     0,
     {{file_sums("ffffff"), std::nullopt}}},
    {"AFieldNotReadMatchesNothing",
     {one_sum_entry(Algorithm::md5, digits(kMd5, 'f'))},
     static_cast<FieldSet>(1u << kMd5),
     {{file_sums("----f-"), std::nullopt}, {file_sums("--f---"), 0}}},
    {"NoSumNoMatch", {one_sum_entry(Algorithm::sha256, "not hex")}, 0, {}},
};

class MissingIndexTake : public testing::TestWithParam<TakeCase> {};

TEST_P(MissingIndexTake, TakesTheFirstEntryWhoseEverySumIsTheFiles) {
  const TakeCase& c = GetParam();
  MissingIndex index;
  for (size_t i = 0; i < c.entries.size(); ++i) {
    EXPECT_EQ(index.add(c.entries[i], "name", static_cast<uint32>(i)), i);
  }
  index.build();
  EXPECT_EQ(index.fields_wanted(), c.wanted);
  for (size_t i = 0; i < c.files.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    const MissingIndex::Id taken = index.take(c.files[i].first);
    EXPECT_EQ(taken, c.files[i].second.value_or(MissingIndex::kNone));
  }
  for (MissingIndex::Id id = 0; id < index.size(); ++id) EXPECT_EQ(index.reason(id), id);
}

INSTANTIATE_TEST_SUITE_P(Entries, MissingIndexTake, testing::ValuesIn(kTakeCases),
                         [](const testing::TestParamInfo<TakeCase>& info) {
                           return info.param.name;
                         });

TEST(MissingIndex, WantsOnlyTheFieldsOfEntriesNotMatched) {
  MissingIndex index;
  index.add(one_sum_entry(Algorithm::md5, digits(kMd5, 'a')), "", 0);
  index.add(one_sum_entry(Algorithm::sha512, digits(kSha512, 'b')), "", 0);
  index.build();
  EXPECT_EQ(index.fields_wanted(), 1u << kMd5 | 1u << kSha512);
  EXPECT_EQ(index.take(file_sums("--a--b")), 0u);
  EXPECT_EQ(index.fields_wanted(), 1u << kSha512);
  EXPECT_EQ(index.take(file_sums("-----b")), 1u);
  EXPECT_EQ(index.fields_wanted(), 0u);
}

// A SHA-256 sum of 64 digits made of n.
String sum_of(uint32 n, char pad) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", n);
  return String(56, pad) + text;
}

// The work of an index of n entries of distinct sums and n copies of one sum, taken by n
// files of each, and by n files that match nothing.
int64 index_work(uint32 n) {
  MissingIndex index;
  for (uint32 i = 0; i < n; ++i) {
    index.add(one_sum_entry(Algorithm::sha256, sum_of(i, 'a')), "", 0);
    index.add(one_sum_entry(Algorithm::sha256, sum_of(0, 'c')), "", 0);
  }
  index.build();
  int64 taken = 0;
  for (uint32 i = n; i-- > 0;) {
    FileSums distinct, copy, other;
    distinct[kSha256] = sum_of(i, 'a');
    copy[kSha256] = sum_of(0, 'c');
    other[kSha256] = sum_of(i, 'b');
    taken += index.take(distinct) != MissingIndex::kNone;
    taken += index.take(copy) != MissingIndex::kNone;
    taken += index.take(other) != MissingIndex::kNone;
  }
  EXPECT_EQ(taken, 2 * int64{n});
  return index.probes();
}

// Not timed: the slots and entries looked at grow with the entries and the files, not with
// their product (which would make 4 times more of each 16 times the work).
TEST(MissingIndex, WorkGrowsLinearly) {
  const int64 small = index_work(20000);
  const int64 large = index_work(80000);
  EXPECT_LE(large, 5 * small) << "20,000 entries: " << small << ", 80,000: " << large;
}

}  // namespace
