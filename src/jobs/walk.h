#pragma once

#include <optional>
#include <vector>

#include "base/types.h"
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

// Walks the paths given, in their order, and every file below each folder among them:
// names within a folder in byte order, each folder's contents where its name falls (depth
// first), so that the same tree gives the same sequence on every run. Links to folders met
// in a folder are not followed (a path given is, whatever it is): they are items of their
// own, as links that lead nowhere are (a path given that leads nowhere fails, as a missing
// path does); the list writer's temporary files met in a folder are left out. The walk
// streams: it holds one folder's sorted entries per level being walked, never the tree.
//
//   Walk walk(paths);
//   while (std::optional<WalkItem> item = walk.next()) ...
class Walk {
 public:
  explicit Walk(const std::vector<String>& paths);
  // Paths of a command line, a pattern that matched nothing among them: it fails where it
  // stands, as a missing path does.
  explicit Walk(std::vector<NamedPath> paths) : paths_(std::move(paths)) {}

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

  std::vector<NamedPath> paths_;
  size_t next_path_ = 0;
  std::vector<Level> levels_;
};
