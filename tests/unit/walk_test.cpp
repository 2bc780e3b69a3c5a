#include "jobs/walk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/directory.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

// A tree, one entry a line, each path below the scratch folder:
//   "a/b"          a file (the folders on its way are made first)
//   "a/"           a folder, empty unless entries below it follow
//   "a/l -> ../x"  a symbolic link to the folder x, relative to the link's own folder (x
//                  need not exist)
//   "a/p|"         a FIFO
// Each expected item reads "KIND PATH" ("special WHICH PATH" for a FIFO, socket or device),
// then " named" for a path given and, for a failure, " code N", its Windows code. Paths are given
// below the scratch folder, and the items' paths are shown without it. excluded: the walk's
// --exclude patterns; one_file_system: -x.
struct Case {
  const char* name;
  std::vector<String> tree;
  std::vector<String> given;
  std::vector<String> expected;
  std::vector<String> excluded = {};
  bool one_file_system = false;
};

// GoogleTest names a failing case by this, rather than by its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// A name whose UTF-8 bytes sort after U+FF21's though its UTF-16 units sort before them:
// the walk's order is the bytes', on Windows too.
const String kSmile = "\xF0\x9F\x98\x80";   // U+1F600
const String kFullwidthA = "\xEF\xBC\xA1";  // U+FF21

const Case kCases[] = {
    {"ByteOrderEachFolderWhereItsNameFalls",
     // Upper case before lower; "a/" before "a-b" (0x2D) though "/" is 0x2F; a name is
     // sorted as a name, not as a path.
     {"t/z", "t/a-b", "t/a.b", "t/a/y/z", "t/a/x", "t/B", "t/a0", "t/" + kSmile,
      "t/" + kFullwidthA},
     {"t"},
     {"file t/B", "file t/a/x", "file t/a/y/z", "file t/a-b", "file t/a.b", "file t/a0", "file t/z",
      "file t/" + kFullwidthA, "file t/" + kSmile}},
    {"PathsAsGivenInTheirOrder",
     // A folder given with a separator at its end gets no second one; a path given twice is
     // walked twice.
     {"t/z", "t/a/x", "t/a/y/"},
     {"t/z", "t/a/", "t/a"},
     {"file t/z named", "file t/a/x", "file t/a/x"}},
    {"EmptyFoldersGiveNothing", {"e/", "t/empty/", "t/f"}, {"e", "t"}, {"file t/f"}},
    {"ALinkToAFolderMetInAFolderIsNotFollowed",
     // ...but a link given is: it is walked as the folder it leads to, under its own name.
     {"real/in", "t/m", "t/link -> ../real"},
     {"t", "t/link"},
     {"link_to_folder t/link", "file t/m", "file t/link/in"}},
    {"ALinkToNothingIsToldApartUnlessGiven",
     // Given, it fails as a missing path does.
     {"t/a", "t/gone -> ../nowhere", "t/z"},
     {"t", "t/gone"},
     {"file t/a", "dangling_link t/gone", "file t/z", "failed t/gone named code 2"}},
    {"AFifoIsSpecial",
     {"t/p|", "t/q"},
     {"t", "t/p"},
     {"special fifo t/p", "file t/q", "special fifo t/p named"}},
    {"AMissingPathFailsAndTheWalkGoesOn",
     // Windows tells a missing file (2) from a missing folder on its way (3).
     {"t/f"},
     {"gone", "nowhere/gone", "t"},
     {"failed gone named code 2", "failed nowhere/gone named code 3", "file t/f"}},
    {"ExcludedNamesAreLeftOutAtEveryDepth",
     {"t/a.tmp", "t/b", "t/sub/c.tmp", "t/sub/d", "t/sub.tmp/e"},
     {"t"},
     {"file t/b", "file t/sub/d"},
     {"*.tmp"}},
    {"AnExcludedFolderIsNeverRead",
     // Walked, the FIFO in it would be an item.
     {"t/keep", "t/skip/p|", "t/skip/f"},
     {"t"},
     {"file t/keep"},
     {"skip"}},
    {"PathPatternsMatchTheLastPartsAndADirPatternFoldersAlone",
     {"t/a/x.tmp", "t/b/x.tmp", "t/b/a/x.tmp/", "t/cache/f", "t/c/cache", "t/x/a/y/x.tmp"},
     {"t"},
     {"file t/b/x.tmp", "file t/c/cache", "file t/x/a/y/x.tmp"},
     {"a/*.tmp", "cache/"}},
    {"WhatIsNoFileIsLeftOutToo",
     {"x/", "t/p|", "t/l -> ../x", "t/gone -> ../nowhere", "t/f"},
     {"t"},
     {"file t/f"},
     {"p", "l", "gone"}},
    {"APathGivenIsWalkedWhateverThePatterns",
     {"t/x.tmp", "t/sub/y"},
     {"t/x.tmp", "t"},
     {"file t/x.tmp named", "file t/sub/y"},
     {"*.tmp", "t"}},
    {"OneFileSystemWalksAFolderOfOneWhole",
     {"t/a", "t/sub/b", "t/sub/deeper/c"},
     {"t"},
     {"file t/a", "file t/sub/b", "file t/sub/deeper/c"},
     {},
     true},
};

// Makes the tree below root; false (and what is missing in why) when this system cannot.
bool make_tree(const String& root, const std::vector<String>& tree, String& why) {
  for (const String& entry : tree) {
    const size_t arrow = entry.find(" -> ");
    String path = entry.substr(0, arrow);
    const bool fifo = path.back() == '|';
    const bool folder = path.back() == '/';
    if (fifo || folder) path.pop_back();
    for (size_t slash = path.find('/'); slash != String::npos; slash = path.find('/', slash + 1))
      test::os::make_dir(root + "/" + path.substr(0, slash));
    const String full = root + "/" + path;
    if (arrow != String::npos) {
      if (!test::make_folder_link(entry.substr(arrow + 4), full)) {
        why = "this system makes no symbolic link to a folder here";
        return false;
      }
    } else if (fifo) {
      if (!test::make_fifo(full)) {
        why = "this system has no FIFO";
        return false;
      }
    } else if (folder) {
      test::os::make_dir(full);
    } else {
      // Through the platform, which takes UTF-8 names on Windows too.
      const platform::Result<int32> made = platform::create_new_file(full);
      if (!made.ok()) {
        ADD_FAILURE() << "cannot make " << full;
        return false;
      }
      (void)platform::close_descriptor(made.value());
    }
  }
  return true;
}

String shown(const WalkItem& item, const String& root) {
  static const char* const kKinds[] = {"file", "special", "link_to_folder", "dangling_link",
                                       "failed"};
  String text = kKinds[static_cast<int>(item.kind)];
  if (item.kind == WalkItem::Kind::special) {
    static const char* const kSpecials[] = {"file", "folder", "link_to_folder", "dangling_link",
                                            "fifo", "socket", "device"};
    text += " ";
    text += kSpecials[static_cast<int>(item.special)];
  }
  const String prefix = root + "/";
  text += " " + (item.path.compare(0, prefix.size(), prefix) == 0 ? item.path.substr(prefix.size())
                                                                  : "(elsewhere) " + item.path);
  if (item.named) text += " named";
  if (item.kind == WalkItem::Kind::failed) {
    text += " code ";
    text += item.code.is_windows() ? std::to_string(platform::number_of(item.code.windows_code()))
                                   : "errno " + std::to_string(item.code.errno_value());
  }
  return text;
}

class WalkOrder : public testing::TestWithParam<Case> {};

TEST_P(WalkOrder, GivesTheTreeInItsOrder) {
  const Case& c = GetParam();
  test::TempDir dir;
  String why;
  if (!make_tree(dir.path(), c.tree, why)) {
    if (!why.empty()) GTEST_SKIP() << why;
    return;
  }
  std::vector<String> given;
  for (const String& path : c.given) given.push_back(dir.path() + "/" + path);
  Exclusions excluded;
  for (const String& pattern : c.excluded) excluded.add(pattern);
  Walk walk(given, WalkRules{&excluded, c.one_file_system});
  std::vector<String> seen;
  while (const std::optional<WalkItem> item = walk.next()) {
    seen.push_back(shown(*item, dir.path()));
    ASSERT_LT(seen.size(), 100u) << "the walk does not end";
  }
  EXPECT_EQ(seen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, WalkOrder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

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

// A file met in a folder carries the size the listing gave, where the system's listing gives
// one (Windows'); a path given carries none, and neither does any item on POSIX.
TEST(WalkSizes, AFileMetInAFolderCarriesTheListingsSize) {
  test::TempDir dir;
  const String given = dir.write("given", "12345");
  test::os::make_dir(dir.path() + "/t");
  dir.write("t/a", "abc");
  dir.write("t/b", "");
  Walk walk({given, dir.path() + "/t"});
  std::vector<int64> sizes;
  while (const std::optional<WalkItem> item = walk.next()) sizes.push_back(item->size);
  const std::vector<int64> expected =
      test::kWindows ? std::vector<int64>{-1, 3, 0} : std::vector<int64>{-1, -1, -1};
  EXPECT_EQ(sizes, expected);
}

// The names a list gives: "/" for every separator on Windows, the typed part's too, but in
// the long-path namespace, where "/" is no separator; on POSIX the path as it is, since "\"
// is part of a name there.
TEST(ListedName, SlashesOnWindowsButInTheLongPathNamespace) {
  struct Case {
    String path;
    String on_windows;
  };
  const Case cases[] = {
      {".\\sub dir/a", "./sub dir/a"},
      {"C:\\data\\x.iso", "C:/data/x.iso"},
      {"C:x.iso", "C:x.iso"},
      {"sub/x", "sub/x"},
      {"\\\\server\\share\\f", "//server/share/f"},
      {"\\\\?\\C:\\data\\x.iso", "\\\\?\\C:\\data\\x.iso"},
      {"\\??\\C:\\data\\x.iso", "\\??\\C:\\data\\x.iso"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed_name(c.path), test::kWindows ? c.on_windows : c.path) << c.path;
  }
}

}  // namespace
