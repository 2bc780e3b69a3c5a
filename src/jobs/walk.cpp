#include "jobs/walk.h"

#include <algorithm>

#include "platform/process.h"

namespace {

bool windows_rules() {
  return platform::path_rules() == platform::PathRules::Windows;
}

// A path Windows hands to the file system as it stands ("\\?\C:\...", "\\?\UNC\...", and NT's
// own "\??\"): the long-path namespace, where "/" is no separator but a character.
bool verbatim(const String& path) {
  return windows_rules() && (path.starts_with("\\\\?\\") || path.starts_with("\\??\\"));
}

// The path a name below folder gets: "/" between them ("\" in the verbatim namespace), but
// none after a folder given with a separator at its end ("dir/", "/", and on Windows "C:\"
// or "C:").
String joining_prefix(const String& folder) {
  if (folder.empty()) return folder;
  const char last = folder.back();
  if (last == '/') return folder;
  if (windows_rules() && (last == '\\' || last == ':')) return folder;
  return folder + (verbatim(folder) ? '\\' : '/');
}

WalkItem failed(String path, bool named, platform::OsCode code) {
  WalkItem item;
  item.kind = WalkItem::Kind::failed;
  item.path = std::move(path);
  item.named = named;
  item.code = code;
  return item;
}

}  // namespace

String listed_name(const String& path) {
  if (!windows_rules() || verbatim(path)) return path;
  String name = path;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

Walk::Walk(const std::vector<String>& paths) {
  for (const String& path : paths) paths_.push_back({path, std::nullopt});
}

std::optional<WalkItem> Walk::enter(const String& path, bool named) {
  platform::Result<std::vector<platform::DirectoryEntry>> read = platform::read_directory(path);
  if (!read.ok()) return failed(path, named, read.code());
  Level level;
  level.prefix = joining_prefix(path);
  level.entries = read.value();
  // Byte order: std::string compares as unsigned bytes, as memcmp does.
  std::sort(level.entries.begin(), level.entries.end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
              return a.name < b.name;
            });
  levels_.push_back(std::move(level));
  return std::nullopt;
}

std::optional<WalkItem> Walk::next() {
  for (;;) {
    if (levels_.empty()) {
      if (next_path_ == paths_.size()) return std::nullopt;
      const NamedPath& named = paths_[next_path_++];
      const String& path = named.path;
      if (named.failure) return failed(path, true, *named.failure);
      const platform::Result<platform::EntryKind> kind = platform::path_kind(path);
      if (!kind.ok()) return failed(path, true, kind.code());
      WalkItem item;
      item.path = path;
      item.named = true;
      switch (kind.value()) {
        case platform::EntryKind::folder:
        case platform::EntryKind::link_to_folder:
          if (std::optional<WalkItem> refused = enter(path, true)) return refused;
          continue;
        case platform::EntryKind::other:
          item.kind = WalkItem::Kind::special;
          return item;
        case platform::EntryKind::file:
          return item;
      }
      continue;
    }
    Level& level = levels_.back();
    if (level.next == level.entries.size()) {
      levels_.pop_back();
      continue;
    }
    platform::DirectoryEntry& entry = level.entries[level.next++];
    String path = level.prefix + entry.name;
    switch (entry.kind) {
      case platform::EntryKind::folder:
        // level may move as levels_ grows: nothing of it is used after this.
        if (std::optional<WalkItem> refused = enter(path, false)) return refused;
        continue;
      case platform::EntryKind::link_to_folder:
        continue;
      case platform::EntryKind::other: {
        WalkItem item;
        item.kind = WalkItem::Kind::special;
        item.path = std::move(path);
        return item;
      }
      case platform::EntryKind::file: {
        WalkItem item;
        item.path = std::move(path);
        item.size = entry.size;
        return item;
      }
    }
  }
}
