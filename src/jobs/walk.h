#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/types.h"
#include "jobs/exclusions.h"
#include "jobs/wildcards.h"
#include "platform/directory.h"
#include "platform/result.h"

// One thing a walk met: a file to list, or what it could not list.
struct WalkItem {
  enum class Kind : uint8 {
    file,            // a regular file or a link to one: to be read
    special,         // a FIFO, socket or device: never opened
    link_to_folder,  // a link to a folder met in a folder: not followed
    dangling_link,   // a link met in a folder whose target does not exist
    failed,          // a path named, or a folder met, that could not be looked at or into
  };
  Kind kind = Kind::file;
  // special only: which (fifo, socket or device).
  platform::EntryKind special = platform::EntryKind::fifo;
  String path;         // the path as given, then "/" ("\" below "\\?\") and the path below it
  bool named = false;  // the path was given, not met in a folder
  // A file met in a folder: its size as the listing gave it, -1 where the system's listing
  // gives none (POSIX) and for a path given. A status line's estimate, never a fact.
  int64 size = -1;
  platform::OsCode code = platform::windows_error(platform::WinError{});  // failed only
};

// The name of a temporary file of the list writer in the folder of its list: one fixed
// pattern, ".sixsum-list-" and eight lowercase hexadecimal digits, then ".tmp", which fits
// beside any name the folder may hold. A walk never lists a name of the pattern met in a
// folder, neither the list being written nor one a killed run left.
String list_temporary_name(uint32 number);
bool is_list_temporary_name(const String& name);

// The name a list gives a path the walk met. On Windows every separator is "/", the part
// typed with "\" too (".\sub" is "./sub/..."): the list then reads the same on every system,
// and no name there holds a backslash to escape. A path in the long-path namespace
// ("\\?\C:\..."), where "/" is no separator, keeps its "\": a list of such names is for
// Windows alone. Elsewhere the path as it is.
String listed_name(const String& path);

// Where a walk takes the paths it is given from, one at a time, as it needs them: a command
// line's, or the names a file gives, read as the walk goes.
class PathSource {
 public:
  virtual ~PathSource() = default;
  // The next path; none once there is no more.
  virtual std::optional<NamedPath> next() = 0;
};

// What a walk leaves out of what it meets below a path given; a path given is walked
// whatever these say.
struct WalkRules {
  // Files and folders met that are passed over: a folder left out is never read.
  const Exclusions* excluded = nullptr;
  // Folders met on another file system than the path given they are met under are not
  // walked (the folder itself included: it is where the other one is mounted).
  bool one_file_system = false;
};

// Walks the paths given, in their order, and every file below each folder among them:
// names within a folder in byte order, each folder's contents where its name falls (depth
// first), so that the same tree gives the same sequence on every run. Links to folders met
// in a folder are not followed (a path given is, whatever it is): they are items of their
// own, as links that lead nowhere are (a path given that leads nowhere fails, as a missing
// path does); the list writer's temporary files met in a folder are left out. The walk
// streams: it holds one folder's sorted entries per level being walked, never the tree.
// The rules leave out what they name, silently: it is as if it were not there.
//
//   Walk walk(paths);
//   while (std::optional<WalkItem> item = walk.next()) ...
class Walk {
 public:
  explicit Walk(const std::vector<String>& paths, WalkRules rules = {});
  // Paths of a command line, a pattern that matched nothing among them: it fails where it
  // stands, as a missing path does.
  explicit Walk(std::vector<NamedPath> paths, WalkRules rules = {});
  // The paths source gives, read as the walk reaches them; source outlives the walk.
  explicit Walk(PathSource& source, WalkRules rules = {}) : source_(&source), rules_(rules) {}

  // The next item; none when the walk is over. Reads folders as it reaches them.
  std::optional<WalkItem> next();

 private:
  struct Level {
    String prefix;  // the folder's path, with the separator that joins names to it
    std::vector<platform::DirectoryEntry> entries;
    size_t next = 0;
  };

  // Descends into the folder at path; an item when it cannot be read.
  std::optional<WalkItem> enter(const String& path, bool named);
  // The item of a path given; none when it is a folder, entered.
  std::optional<WalkItem> given(const NamedPath& named);
  // Whether a folder met is on another file system than its path given.
  bool elsewhere(const String& path) const;

  std::unique_ptr<PathSource> owned_;  // the paths of a list given, when they were
  PathSource* source_ = nullptr;
  WalkRules rules_;
  std::vector<Level> levels_;
  // With one_file_system: the file system of the path given being walked, where it could
  // be learnt.
  std::optional<uint64> volume_;
};
