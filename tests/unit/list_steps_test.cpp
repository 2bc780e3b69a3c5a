#include "sixsum-check/list_steps.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// The entries of a list, as the checker gets them.
std::vector<ListEntry> entries_of(const String& list) {
  std::vector<ListEntry> entries;
  ListSteps steps(list);
  while (const std::optional<ListStep> step = steps.next()) {
    if (step->entry) entries.push_back(*step->entry);
  }
  return entries;
}

// A 128-digit line is sha512sum's or b2sum's: a list named for one of them has its lines
// read with that engine first, the other kept for a sum that does not match; any other list
// has both tried at once.
TEST(ListSteps, AListNamedForOneOfTwoAlikeAlgorithmsReadsItFirst) {
  struct Case {
    const char* name;
    Algorithm first;
    bool other_on_mismatch;
  };
  const Case cases[] = {
      {"B2SUMS", Algorithm::blake2b512, true},  {"b2sums", Algorithm::blake2b512, true},
      {"sums.b2", Algorithm::blake2b512, true}, {"x.B2SUM", Algorithm::blake2b512, true},
      {"SHA512SUMS", Algorithm::sha512, true},  {"sums.sha512", Algorithm::sha512, true},
      {"SHA256SUMS", Algorithm::sha512, false}, {"list", Algorithm::sha512, false},
  };
  const test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String list = dir.write(c.name, String(128, 'a') + "  f\n");
    const std::vector<ListEntry> entries = entries_of(list);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].algorithm, c.first);
    ASSERT_TRUE(entries[0].alternative.has_value());
    EXPECT_NE(*entries[0].alternative, c.first);
    EXPECT_EQ(entries[0].alternative_on_mismatch, c.other_on_mismatch);
  }
  // A line whose width says which algorithm it is has nothing to choose.
  const String list = dir.write("B2SUMS", String(64, 'a') + "  f\n");
  const std::vector<ListEntry> entries = entries_of(list);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].algorithm, Algorithm::sha256);
  EXPECT_FALSE(entries[0].alternative_on_mismatch);
}

}  // namespace
