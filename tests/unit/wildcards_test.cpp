#include "jobs/wildcards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/directory.h"
#include "test_support.h"

namespace {

// Files and folders below the scratch folder that the patterns are matched against.
void make_tree(const test::TempDir& dir) {
  for (const char* folder : {"/d.zip", "/sub"}) test::os::make_dir(dir.path() + folder);
  for (const char* file : {"a.zip", "ab.zip", "b.zip", "c.txt", "sub/x.iso", "sub/y.iso"}) {
    dir.write(file, file);
  }
}

// What the system's own matching gives, on both builds: the names in byte order, or the code
// of the failure.
TEST(MatchNames, AsTheSystemMatchesAPattern) {
  const test::TempDir dir;
  make_tree(dir);
  struct Case {
    const char* pattern;
    std::vector<String> expected;
  };
  const std::vector<Case> cases = {
      {"*.zip", {"a.zip", "ab.zip", "b.zip", "d.zip"}},
      {"?.zip", {"a.zip", "b.zip", "d.zip"}},
      {"a*b*.zip", {"ab.zip"}},
      {"*", {"a.zip", "ab.zip", "b.zip", "c.txt", "d.zip", "sub"}},
      {"sub/*.iso", {"x.iso", "y.iso"}},
      {"*.rar", {"code 2"}},
      // Only "." and ".." match, and they are no names to give.
      {"sub/.?", {"code 2"}},
      {"nowhere/*.iso", {"code 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const platform::Result<std::vector<platform::DirectoryEntry>> matched =
        platform::match_names(dir.path() + "/" + c.pattern);
    std::vector<String> seen;
    if (!matched.ok()) {
      seen.push_back("code " + std::to_string(platform::number_of(matched.code().windows_code())));
    } else {
      for (const platform::DirectoryEntry& entry : matched.value()) seen.push_back(entry.name);
      std::sort(seen.begin(), seen.end());
    }
    EXPECT_EQ(seen, c.expected);
  }
}

// Each path as "PATH", or "PATH code N" for one that failed, the scratch folder left out.
std::vector<String> shown(const std::vector<NamedPath>& paths, const String& root) {
  std::vector<String> out;
  for (const NamedPath& named : paths) {
    String text = named.path.starts_with(root) ? named.path.substr(root.size()) : named.path;
    if (named.failure) {
      text += " code " + std::to_string(platform::number_of(named.failure->windows_code()));
    }
    out.push_back(text);
  }
  return out;
}

// On Windows a pattern's last name is expanded, its matches in byte order after the folder
// part as typed; elsewhere the shell has done that, and every argument stays as it is.
TEST(ExpandWildcards, OnWindowsTheLastNameElsewhereNothing) {
  const test::TempDir dir;
  make_tree(dir);
  struct Case {
    const char* what;
    std::vector<String> arguments;
    std::vector<String> on_windows;
  };
  const std::vector<Case> cases = {
      {"matches in byte order", {"/*.zip"}, {"/a.zip", "/ab.zip", "/b.zip", "/d.zip"}},
      {"the folder part as typed", {"/sub\\*.iso"}, {"/sub\\x.iso", "/sub\\y.iso"}},
      {"each argument in its place",
       {"/c.txt", "/?.zip", "/sub"},
       {"/c.txt", "/a.zip", "/b.zip", "/d.zip", "/sub"}},
      {"no match is a missing name", {"/*.rar", "/c.txt"}, {"/*.rar code 2", "/c.txt"}},
      {"a missing folder on the way", {"/nowhere/*.iso"}, {"/nowhere/*.iso code 3"}},
      {"wildcards before the last name are no pattern", {"/s*/x.iso"}, {"/s*/x.iso"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<String> arguments;
    for (const String& argument : c.arguments) arguments.push_back(dir.path() + argument);
    EXPECT_EQ(shown(expand_wildcards(arguments), dir.path()),
              test::kWindows ? c.on_windows : c.arguments);
  }
}

}  // namespace
