#pragma once

#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/result.h"

// A path the command line names, once its wildcards are expanded.
struct NamedPath {
  String path;
  // A pattern that matched nothing, or whose folder could not be looked into: why, told in
  // its place as a missing name is told.
  std::optional<platform::OsCode> failure;
};

// The paths the arguments name. Windows' shells pass "*" and "?" on to the program, which
// expands them itself: an argument whose last name holds one is replaced by the names it
// matches (platform::match_names), in byte order of their UTF-8 names as the walk sorts, each
// after the folder part as it was typed ("sub\*.iso" gives "sub\a.iso"); one that matches
// nothing stays, with its failure. Wildcards before the last name are no pattern, and an
// argument without any stays as it is. Elsewhere the shell has expanded them already: a "*"
// there is part of a name, and every argument stays as it is.
std::vector<NamedPath> expand_wildcards(const std::vector<String>& arguments);
