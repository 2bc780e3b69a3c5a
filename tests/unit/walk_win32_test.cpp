#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "jobs/walk.h"
#include "test_support.h"

namespace {

// Below a folder given in the long-path namespace the walk joins names with "\", the only
// separator there: a "/" would be taken for part of a name.
TEST(WalkJoins, BackslashesBelowTheLongPathNamespace) {
  test::TempDir dir;
  String root = "\\\\?\\" + dir.path();
  std::replace(root.begin(), root.end(), '/', '\\');
  test::os::make_dir(dir.path() + "/t");
  test::os::make_dir(dir.path() + "/t/s");
  dir.write("t/a", "a");
  dir.write("t/s/b", "b");
  Walk walk({root + "\\t"});
  std::vector<String> seen;
  while (const std::optional<WalkItem> item = walk.next()) seen.push_back(item->path);
  EXPECT_EQ(seen, (std::vector<String>{root + "\\t\\a", root + "\\t\\s\\b"}));
}

}  // namespace
