#pragma once

#include <string_view>
#include <vector>

#include "base/types.h"
#include "platform/process.h"

// Whether text matches pattern, a shell's wildcard pattern: "*" any run of characters, "?"
// any one character, "[...]" one character of the class ("[a-z]", "[!0-9]" or "[^0-9]" for
// one not in it, a "]" first in the class standing for itself; a "[" that is never closed
// is itself). Characters are UTF-8 ones, a byte that starts none counted alone. A "\" makes
// the character after it stand for itself, but where "\" is a separator (fold_case is then
// true as well, below): there it is a character as any other. Nothing is special about "/"
// here: the caller matches one name at a time. fold_case: letter case aside, as Windows
// compares names (the letters of ASCII, Latin-1, Greek and Cyrillic).
bool wildcard_match(std::string_view pattern, std::string_view text, bool fold_case);

// The --exclude patterns of a walk. A pattern without "/" is matched against the name of
// what the walk meets (its last part); one with "/" against as many of the last parts of its
// path as the pattern has, one part against one, so that "*" never runs across a "/": the
// path as the list writes it, the path given first, and matched where it ends
// ("sub/*.tmp" leaves out tree/sub/a.tmp, and a/sub/b.tmp too); a pattern starting with "/"
// matches absolute paths alone. A pattern ending in "/" matches folders alone. On Windows "\"
// is "/" in both, and letter case is aside.
class Exclusions {
 public:
  explicit Exclusions(platform::PathRules rules = platform::path_rules()) : rules_(rules) {}

  // pattern must not be empty.
  void add(const String& pattern);
  bool empty() const { return patterns_.empty(); }

  // Whether path (as the walk joined it) is left out; folder: it is a folder, or a link to one.
  bool excludes(std::string_view path, bool folder) const;

 private:
  struct Pattern {
    std::vector<String> parts;  // split at "/", the last part last
    bool folders_only = false;
  };
  bool windows() const { return rules_ == platform::PathRules::Windows; }

  platform::PathRules rules_;
  std::vector<Pattern> patterns_;
};
