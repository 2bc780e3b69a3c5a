#include "jobs/exclusions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;       // letter case as it is, "\" an escape (POSIX)
  bool matches_fold;  // letter case aside, "\" a character (Windows)
};

const GlobCase kGlobs[] = {
    {"*.tmp", "a.tmp", true, true},
    {"*.tmp", "a.tmp.x", false, false},
    {"*.tmp", ".tmp", true, true},
    {"*.TMP", "a.tmp", false, true},
    {"*.tmp", "A.TMP", false, true},
    {"a*b*c", "aXbYbZc", true, true},
    {"a*b*c", "aXbYbZ", false, false},
    {"*", "", true, true},
    {"?", "", false, false},
    {"", "", true, true},
    {"", "a", false, false},
    {"a?c", "abc", true, true},
    {"a?c", "ac", false, false},
    {"?", "\xC3\xA9", true, true},     // é: one character of two bytes
    {"??", "\xC3\xA9", false, false},  // not two
    {"?", "\xFF", true, true},         // a byte that starts no character is one
    {"[abc]x", "bx", true, true},
    {"[abc]x", "dx", false, false},
    {"[a-c]", "b", true, true},
    {"[a-c]", "B", false, true},
    {"[A-C]", "b", false, true},
    {"[!a-c]", "d", true, true},
    {"[!a-c]", "b", false, false},
    {"[^a-c]", "b", false, false},
    {"[]]", "]", true, true},
    {"[!]]", "a", true, true},
    {"[a-]", "-", true, true},
    {"[", "[", true, true},  // never closed: a character
    {"a[", "a[", true, true},
    {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true, true},          // é in à-ÿ
    {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\x89", false, true},  // Été, été
    {"\xCE\xA3*", "\xCF\x83\xCE\xB1", false, true},           // Σ*, σα
    {"\xD0\x96*", "\xD0\xB6\xD1\x83\xD0\xBA", false, true},   // Ж*, жук
    {"\xD0\x81", "\xD1\x91", false, true},                    // Ё, ё
    {"\\*", "*", true, false},
    {"\\*", "a", false, false},
    {"\\*", "\\a", false, true},  // on Windows "\" is a character and "*" a wildcard
    {"a\\", "a\\", true, true},
    {"*a*a*a*", "aaaa", true, true},
    {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
};

class GlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, MatchesAsTheShellDoes) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(wildcard_match(c.pattern, c.text, false), c.matches)
      << c.pattern << " against " << c.text;
  EXPECT_EQ(wildcard_match(c.pattern, c.text, true), c.matches_fold)
      << c.pattern << " against " << c.text << ", letter case aside";
}

INSTANTIATE_TEST_SUITE_P(Patterns, GlobTest, testing::ValuesIn(kGlobs));

struct ExclusionCase {
  std::vector<String> patterns;
  const char* path;
  bool folder;
  bool posix;    // left out on POSIX
  bool windows;  // left out on Windows
};

const ExclusionCase kExclusions[] = {
    // A name: the last part, wherever it stands.
    {{"*.tmp"}, "tree/sub/a.tmp", false, true, true},
    {{"*.tmp"}, "tree/a.tmp/b", false, false, false},
    {{".git"}, "./tree/.git", true, true, true},
    {{".git"}, "./tree/.github", true, false, false},
    {{"tree"}, "tree", true, true, true},
    // A path: as many of the last parts as the pattern has; "*" stays in its part.
    {{"sub/*.tmp"}, "tree/sub/a.tmp", false, true, true},
    {{"sub/*.tmp"}, "other/sub/a.tmp", false, true, true},
    {{"sub/*.tmp"}, "tree/sub/deep/a.tmp", false, false, false},
    {{"tree/*"}, "tree/sub/a", false, false, false},
    {{"tree/*"}, "tree/sub", true, true, true},
    {{"ee/sub"}, "tree/sub", true, false, false},
    {{"./tree/sub"}, "./tree/sub", true, true, true},
    {{"./tree/sub"}, "tree/sub", true, false, false},
    {{"a/b/c"}, "b/c", false, false, false},
    // Anchored at the root by a leading "/".
    {{"/data/x"}, "/data/x", false, true, true},
    {{"/data/x"}, "/mnt/data/x", false, false, false},
    // Folders alone.
    {{"cache/"}, "tree/cache", true, true, true},
    {{"cache/"}, "tree/cache", false, false, false},
    {{"sub/cache/"}, "tree/sub/cache", true, true, true},
    // Any of several.
    {{"*.iso", "*.tmp"}, "t/a.tmp", false, true, true},
    {{"*.iso", "*.tmp"}, "t/a.txt", false, false, false},
    // Windows: "\" a separator in both, letter case aside.
    {{"sub\\*.TMP"}, "tree\\sub\\a.tmp", false, false, true},
    {{"SUB/a.tmp"}, "tree/sub/a.tmp", false, false, true},
    {{"*.tmp"}, "C:\\tree\\a.TMP", false, false, true},
};

class ExclusionTest : public testing::TestWithParam<ExclusionCase> {};

TEST_P(ExclusionTest, LeavesOutWhatThePatternsName) {
  const ExclusionCase& c = GetParam();
  for (const platform::PathRules rules :
       {platform::PathRules::Posix, platform::PathRules::Windows}) {
    Exclusions exclusions(rules);
    for (const String& pattern : c.patterns) exclusions.add(pattern);
    const bool windows = rules == platform::PathRules::Windows;
    EXPECT_EQ(exclusions.excludes(c.path, c.folder), windows ? c.windows : c.posix)
        << c.patterns.front() << " against " << c.path << (windows ? " (Windows)" : " (POSIX)");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExclusionTest, testing::ValuesIn(kExclusions));

TEST(Exclusions, NoneLeaveOutNothing) {
  const Exclusions none;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.excludes("tree/a.tmp", false));
}

}  // namespace
