#include "jobs/wildcards.h"

#include <algorithm>

#include "platform/directory.h"
#include "platform/process.h"

namespace {

// Where the last name of a Windows path starts: after its last separator, or after the
// colon of a drive with no separator ("C:*.zip").
size_t last_name_start(const String& path) {
  const size_t cut = path.find_last_of("\\/");
  if (cut != String::npos) return cut + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

}  // namespace

std::vector<NamedPath> expand_wildcards(const std::vector<String>& arguments) {
  std::vector<NamedPath> paths;
  const bool windows = platform::path_rules() == platform::PathRules::Windows;
  for (const String& argument : arguments) {
    const size_t name = last_name_start(argument);
    if (!windows || argument.find_first_of("*?", name) == String::npos) {
      paths.push_back({argument, std::nullopt});
      continue;
    }
    const platform::Result<std::vector<platform::DirectoryEntry>> matched =
        platform::match_names(argument);
    if (!matched.ok()) {
      paths.push_back({argument, matched.code()});
      continue;
    }
    std::vector<String> names;
    for (const platform::DirectoryEntry& entry : matched.value()) names.push_back(entry.name);
    // Byte order: std::string compares as unsigned bytes, as the walk's order does.
    std::sort(names.begin(), names.end());
    const String folder = argument.substr(0, name);
    for (const String& match : names) paths.push_back({folder + match, std::nullopt});
  }
  return paths;
}
