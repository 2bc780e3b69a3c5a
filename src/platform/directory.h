#pragma once

// Folders and the names in them, for the list writer's walk, and the one file the writer
// makes: a list written beside its final name and renamed into place. A call that can fail
// answers with a Result (platform/result.h) holding the Windows error code of the failure,
// or the errno value of a failure inside the C runtime.

#include <vector>

#include "base/types.h"
#include "platform/result.h"

namespace platform {

// What a name in a folder stands for, as a walk that lists files needs to know it. A link is
// what it leads to, but for a link to a folder and a link that leads to nothing.
enum class EntryKind : uint8 {
  file,            // a regular file, or a link to one (or a link the system could not follow
                   // for another reason than a missing target, a loop say, which the open tells)
  folder,          // a folder reached without a link
  link_to_folder,  // a link (a symbolic link, a junction) to a folder: not followed
  dangling_link,   // a link whose target does not exist
  fifo,            // never opened, as none of the three below
  socket,
  device,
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

// What a path names, a link followed: file, folder, fifo, socket or device (never a link).
Result<EntryKind> path_kind(const String& path);

// The file system a path is on, a link followed: the device number on POSIX, the volume's
// serial number on Windows. Two folders with the same are on the same one. One question of
// its own per path (on Windows one that Wine answers through another process): for a walk
// that keeps to one file system, never asked otherwise.
Result<uint64> volume_of(const String& path);

// What stands at the name a list is to be written to, the links at its end followed: the
// name that is then written is the one the last of them leads to, and the links stay.
struct OutputTarget {
  enum class Kind : uint8 {
    missing,  // nothing of that name (yet): the list makes it
    file,     // a regular file: the list replaces it
    folder,
    other,  // a device, a FIFO, a socket: written into as it is, never replaced
  };
  Kind kind = Kind::missing;
  // A file, or a missing name: the name the links at its end lead to (the path given when it
  // is no link). The others: the path given, opened through its links as they are.
  String path;
  uint32 links = 1;  // a file's names (hard links)
};
// Fails when the name cannot be looked at (a file on the way, a folder that refuses a look,
// links in a loop); a missing folder on the way leaves the target missing, for the making
// of the file to tell.
Result<OutputTarget> output_target(const String& path);

// Makes a new file for writing, refused when the name exists, and gives its descriptor.
Result<int32> create_new_file(const String& path);

// Opens an existing file, device or FIFO for writing, as a shell's > does but without
// cutting a file short, and gives its descriptor (a FIFO's open waits for a reader).
Result<int32> open_for_writing(const String& path);

// Gives the file open as to the permissions of the file open as from, and on POSIX its owner
// and group as far as the process may set them (a failure to is no failure): a file that
// replaces another is seen by the same people as the one it replaces.
Result<void> copy_permissions(int32 from, int32 to);

// Cuts or extends the open file to size bytes.
Result<void> set_file_size(int32 descriptor, int64 size);

// Puts what was written to the open file onto the disk (fsync, FlushFileBuffers): a file
// renamed over another must not be found empty after a power cut.
Result<void> flush_to_disk(int32 descriptor);

// Puts the folder's names onto the disk after a rename in it: on POSIX, where a rename is
// durable only once its folder is (an fsync of the folder); nothing on Windows, whose rename
// is made with write-through. folder: a path that ends with its separator, or empty for the
// working folder.
Result<void> flush_folder_to_disk(const String& folder);

// Renames from to to, replacing a file of that name (write-through on Windows).
Result<void> replace_file(const String& from, const String& to);

Result<void> remove_file(const String& path);

}  // namespace platform
