/*
 * Turns the paths given into a depth-first stream of WalkItems. A Walk pulls one NamedPath at a
 * time from its PathSource and classifies it in given(). A folder becomes a Level of sorted
 * entries through enter(). next() then drains the deepest Level, enters subfolders as it meets
 * them and pops a Level once it is used up, before pulling the next path. volume_ is set per
 * folder given and read by elsewhere() for the folders met below it.
 */
#include "jobs/walk.h"

#include <algorithm>

#include "platform/process.h"

namespace {

constexpr char kTemporaryStart[] = ".sixsum-list-";
constexpr char kTemporaryEnd[] = ".tmp";
// Four bits a digit: eight of kDigits cover every uint32.
constexpr size_t kTemporaryDigits = 8;
constexpr char kDigits[] = "0123456789abcdef";

bool windows_rules() {
  return platform::path_rules() == platform::PathRules::Windows;
}

// A path Windows hands to the file system as it stands ("\\?\C:\...", "\\?\UNC\...", and NT's
// own "\??\"): the long-path namespace, where "/" is no separator but a character.
bool verbatim(const String& path) {
  // Elsewhere "\\?\" is an ordinary start of a name, so only Windows rules make a path verbatim.
  return windows_rules() && (path.starts_with("\\\\?\\") || path.starts_with("\\??\\"));
}

// The path a name below folder gets: "/" between them ("\" in the verbatim namespace), but
// none after a folder given with a separator at its end ("dir/", "/", and on Windows "C:\"
// or "C:").
String joining_prefix(const String& folder) {
  // An empty folder gives no prefix: names met below it stand alone.
  if (folder.empty()) return folder;
  const char last = folder.back();
  if (last == '/') return folder;
  // "C:" stays as it is, so "C:" and "a" give "C:a", the name in that drive's current folder.
  if (windows_rules() && (last == '\\' || last == ':')) return folder;
  // "dir" gives "dir/", while "\\?\C:\dir" gives "\\?\C:\dir\", since "/" would be a character of
  // the name there.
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

WalkItem item_of(WalkItem::Kind kind, String path, bool named) {
  WalkItem item;
  item.kind = kind;
  item.path = std::move(path);
  item.named = named;
  return item;
}

WalkItem special(platform::EntryKind which, String path, bool named) {
  WalkItem item = item_of(WalkItem::Kind::special, std::move(path), named);
  item.special = which;
  return item;
}

// The paths of a list given, in its order.
class GivenPaths : public PathSource {
 public:
  explicit GivenPaths(std::vector<NamedPath> paths) : paths_(std::move(paths)) {}
  std::optional<NamedPath> next() override {
    if (next_ == paths_.size()) return std::nullopt;
    // Each path is moved out once; next_ reaching the end stops the source for good.
    return std::move(paths_[next_++]);
  }

 private:
  std::vector<NamedPath> paths_;
  size_t next_ = 0;
};

}  // namespace

String list_temporary_name(uint32 number) {
  String name = kTemporaryStart;
  // Most significant digit first: 0x1f shifts by 28 down to 0 and gives
  // ".sixsum-list-0000001f.tmp".
  for (size_t i = kTemporaryDigits; i-- > 0;) name += kDigits[(number >> (4 * i)) & 15];
  return name + kTemporaryEnd;
}

bool is_list_temporary_name(const String& name) {
  const String start = kTemporaryStart;
  const String end = kTemporaryEnd;
  // The length is checked first, so the compares and substr below stay in range.
  if (name.size() != start.size() + kTemporaryDigits + end.size()) return false;
  if (name.compare(0, start.size(), start) != 0) return false;
  if (name.compare(name.size() - end.size(), end.size(), end) != 0) return false;
  const String digits = name.substr(start.size(), kTemporaryDigits);
  // Only lowercase digits pass, as list_temporary_name writes them: "0000ABCD" is not of the
  // pattern.
  return digits.find_first_not_of(kDigits) == String::npos;
}

String listed_name(const String& path) {
  // A verbatim path keeps its backslashes, and off Windows a path is left as it is.
  if (!windows_rules() || verbatim(path)) return path;
  String name = path;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// owned_ is declared before source_, so owned_.get() is already set; every constructor then reads
// its paths through source_ alike.
Walk::Walk(std::vector<NamedPath> paths, WalkRules rules)
    : owned_(std::make_unique<GivenPaths>(std::move(paths))),
      source_(owned_.get()),
      rules_(rules) {}

namespace {

std::vector<NamedPath> named_paths(const std::vector<String>& paths) {
  std::vector<NamedPath> named;
  for (const String& path : paths) named.push_back({path, std::nullopt});
  return named;
}

}  // namespace

Walk::Walk(const std::vector<String>& paths, WalkRules rules) : Walk(named_paths(paths), rules) {}

bool Walk::elsewhere(const String& path) const {
  // With the rule off, or the given path's volume unknown, every folder met is walked.
  if (!rules_.one_file_system || !volume_) return false;
  // One that cannot be told is walked: reading it tells what is wrong with it.
  const platform::Result<uint64> volume = platform::volume_of(path);
  return volume.ok() && volume.value() != *volume_;
}

std::optional<WalkItem> Walk::given(const NamedPath& named) {
  const String& path = named.path;
  // A pattern that failed in wildcard expansion is reported without looking at its path.
  if (named.failure) return failed(path, true, *named.failure);
  const platform::Result<platform::EntryKind> kind = platform::path_kind(path);
  if (!kind.ok()) return failed(path, true, kind.code());
  switch (kind.value()) {
    case platform::EntryKind::folder:
    case platform::EntryKind::link_to_folder: {
      // Reset for each folder given, so an earlier path's volume never judges this one; it stays
      // empty when volume_of fails.
      volume_.reset();
      if (rules_.one_file_system) {
        const platform::Result<uint64> volume = platform::volume_of(path);
        if (volume.ok()) volume_ = volume.value();
      }
      // A folder that was entered gives no item here: next() reads its first entry on its next
      // turn.
      return enter(path, true);
    }
    case platform::EntryKind::fifo:
    case platform::EntryKind::socket:
    case platform::EntryKind::device:
      return special(kind.value(), path, true);
    case platform::EntryKind::file:
    case platform::EntryKind::dangling_link:  // path_kind follows links: never met
      break;
  }
  return item_of(WalkItem::Kind::file, path, true);
}

std::optional<WalkItem> Walk::enter(const String& path, bool named) {
  platform::Result<std::vector<platform::DirectoryEntry>> read = platform::read_directory(path);
  // An unreadable folder is an item, named as given or as met.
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
      const std::optional<NamedPath> named = source_->next();
      if (!named) return std::nullopt;
      // Nothing returned means a folder given was entered: the loop goes on into its level.
      if (std::optional<WalkItem> item = given(*named)) return item;
      continue;
    }
    Level& level = levels_.back();
    if (level.next == level.entries.size()) {
      // The parent resumes where its next left off, so a folder's contents come where its name
      // falls.
      levels_.pop_back();
      continue;
    }
    platform::DirectoryEntry& entry = level.entries[level.next++];
    // Checked before the exclusions and at every depth; a path given of this pattern is still
    // listed, since given() does not check it.
    if (is_list_temporary_name(entry.name)) continue;
    String path = level.prefix + entry.name;
    const bool folder = entry.kind == platform::EntryKind::folder ||
                        entry.kind == platform::EntryKind::link_to_folder;
    // A link to a folder counts as a folder here, so folder exclusions leave it out too.
    if (rules_.excluded != nullptr && rules_.excluded->excludes(path, folder)) continue;
    switch (entry.kind) {
      case platform::EntryKind::folder:
        // Only real folders are checked: a link to a folder is never entered, so it is listed
        // wherever it points.
        if (elsewhere(path)) continue;
        // level may move as levels_ grows: nothing of it is used after this.
        if (std::optional<WalkItem> refused = enter(path, false)) return refused;
        continue;
      case platform::EntryKind::link_to_folder:
        return item_of(WalkItem::Kind::link_to_folder, std::move(path), false);
      case platform::EntryKind::dangling_link:
        return item_of(WalkItem::Kind::dangling_link, std::move(path), false);
      case platform::EntryKind::fifo:
      case platform::EntryKind::socket:
      case platform::EntryKind::device:
        return special(entry.kind, std::move(path), false);
      case platform::EntryKind::file: {
        WalkItem item = item_of(WalkItem::Kind::file, std::move(path), false);
        // Only a file met in a folder carries the listing's size.
        item.size = entry.size;
        return item;
      }
    }
  }
}
