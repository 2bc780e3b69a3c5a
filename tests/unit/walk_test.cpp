#include "jobs/walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

struct NameCase {
  const char* name;
  bool temporary;
};

// The list writer's temporary files: one exact pattern, and nothing merely like it.
const NameCase kNames[] = {
    {".sixsum-list-0123abcd.tmp", true},
    {".sixsum-list-00000000.tmp", true},
    {".sixsum-list-ffffffff.tmp", true},
    {".sixsum-list-0123ABCD.tmp", false},  // upper case is never made
    {".sixsum-list-0123abcg.tmp", false},
    {".sixsum-list-0123abc.tmp", false},
    {".sixsum-list-0123abcde.tmp", false},
    {".sixsum-list-0123abcd.tmp.bak", false},
    {"sixsum-list-0123abcd.tmp", false},
    {".sixsum-list-0123abcd.TMP", false},
    {"SUMS.0123456789ab.tmp", false},
    {"", false},
};

class TemporaryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TemporaryNameTest, KnownByItsPatternAlone) {
  EXPECT_EQ(is_list_temporary_name(GetParam().name), GetParam().temporary) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, TemporaryNameTest, ::testing::ValuesIn(kNames));

TEST(TemporaryName, EveryNameMadeIsOfThePattern) {
  for (const uint32 number : {0u, 1u, 0x0123abcdu, 0x80000000u, 0xffffffffu}) {
    const String name = list_temporary_name(number);
    EXPECT_EQ(name.size(), 25u) << name;
    EXPECT_TRUE(is_list_temporary_name(name)) << name;
  }
  EXPECT_EQ(list_temporary_name(0x0123abcdu), ".sixsum-list-0123abcd.tmp");
}

TEST(Walk, LeavesTemporaryFilesMetInAFolderOut) {
  test::TempDir dir;
  dir.write("a", "listed");
  dir.write(".sixsum-list-0123abcd.tmp", "a killed run's list");
  dir.write(".sixsum-list-0123abcg.tmp", "listed: only like the pattern");
  std::vector<String> paths;
  Walk walk({dir.path()});
  while (const std::optional<WalkItem> item = walk.next()) paths.push_back(item->path);
  const String prefix = dir.path() + "/";
  EXPECT_EQ(paths, (std::vector<String>{prefix + ".sixsum-list-0123abcg.tmp", prefix + "a"}));
  // Named, it is listed: it was asked for.
  Walk named({prefix + ".sixsum-list-0123abcd.tmp"});
  const std::optional<WalkItem> item = named.next();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind, WalkItem::Kind::file);
}

}  // namespace
