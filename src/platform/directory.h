#pragma once

// Folders and the names in them, for the list writer's walk, and the one file the writer
// makes: a list written beside its final name and renamed into place. A call that can fail
// answers with a Result (platform/result.h) holding the Windows error code of the failure,
// or the errno value of a failure inside the C runtime.

#include <vector>

#include "base/types.h"
#include "platform/result.h"

namespace platform {

// What a name in a folder stands for, as a walk that lists files needs to know it.
enum class EntryKind : uint8 {
  file,            // a regular file, or a link to one (or a link to nothing, which fails at open)
  folder,          // a folder reached without a link
  link_to_folder,  // a link (a symbolic link, a junction) to a folder: not followed
  other,           // a FIFO, a socket or a device: never opened
};

struct DirectoryEntry {
  String name;  // as the system spells it, UTF-8 on Windows, its bytes on POSIX
  EntryKind kind;
  // A file's size as the listing gave it (Windows' does, POSIX's readdir does not: -1), a
  // look at one moment, good for a status line's totals and for nothing to trust.
  int64 size = -1;
};

// The entries of a folder, "." and ".." left out, in the order the system gives them.
Result<std::vector<DirectoryEntry>> read_directory(const String& path);

// The entries of a folder whose names match the last name of pattern, in which "*" stands
// for any run of characters and "?" for any one, matched as the system matches a pattern for
// its own commands (on Windows FindFirstFileExW with the pattern itself: letter case as the
// file system compares it, "*.*" for every name); the folder is the part of pattern before
// its last name. "." and ".." left out, in the order the system gives them. A pattern that
// matches nothing fails as a missing file (2), one whose folder is missing as a missing
// path (3).
Result<std::vector<DirectoryEntry>> match_names(const String& pattern);

// What a path names, a link followed: file, folder or other (never link_to_folder).
Result<EntryKind> path_kind(const String& path);

// Makes a new file for writing, refused when the name exists, and gives its descriptor.
Result<int32> create_new_file(const String& path);

// Renames from to to, replacing a file of that name.
Result<void> replace_file(const String& from, const String& to);

Result<void> remove_file(const String& path);

}  // namespace platform
