#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/directory.h"
#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"

namespace platform {
namespace {

// Windows tells a missing file (2) from a missing folder on the way (3); a folder looked
// into (FindFirstFileExW on "path\*") is missing as a path.
OsCode code_of(int error, WinError when_missing) {
  if (error == ENOENT) return windows_error(when_missing);
  return windows_error(posix::winerror_from_errno(error));
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISFIFO(mode)) return EntryKind::fifo;
  if (S_ISSOCK(mode)) return EntryKind::socket;
  return EntryKind::device;
}

// The kind of a name in the folder open as descriptor folder; type is readdir's d_type,
// which most file systems fill in, so that a plain file or folder costs no call.
EntryKind entry_kind(int folder, const char* name, unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::file;
    case DT_DIR:
      return EntryKind::folder;
    case DT_FIFO:
      return EntryKind::fifo;
    case DT_SOCK:
      return EntryKind::socket;
    case DT_CHR:
    case DT_BLK:
      return EntryKind::device;
    default:
      break;
  }
  struct stat st;
  if (type != DT_LNK) {
    // DT_UNKNOWN: the file system leaves it to a stat of the name itself, not what it
    // links to.
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::file;
    if (!S_ISLNK(st.st_mode)) return kind_of_mode(st.st_mode);
  }
  // A link: what it leads to decides. One whose target is missing (ENOENT), or runs through
  // a file as if it were a folder (ENOTDIR), leads nowhere. Any other failure (a loop, a
  // folder on the way that may not be searched) stays a file, whose open then tells why.
  if (fstatat(folder, name, &st, 0) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::dangling_link : EntryKind::file;
  }
  const EntryKind target = kind_of_mode(st.st_mode);
  return target == EntryKind::folder ? EntryKind::link_to_folder : target;
}

// The folder part of a path, its separator kept: empty for a bare name.
String folder_part(const String& path) {
  const size_t slash = path.rfind('/');
  return slash == String::npos ? String() : path.substr(0, slash + 1);
}

// What the link at path holds, as it is written there.
Result<String> link_text(const String& path) {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return code_of(errno, winerror::kFileNotFound);
    if (static_cast<size_t>(length) < buffer.size()) {
      return String(buffer.data(), static_cast<size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The most links followed in a row, as the kernel's own limit: more is a loop.
constexpr int kLinksInARow = 40;

// The name that the links at the end of path lead to, followed one by one: the last name
// on the way that is no link (or names nothing).
Result<String> follow_links(const String& path) {
  String name = path;
  for (int followed = 0;; ++followed) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) return name;
      return code_of(errno, winerror::kFileNotFound);
    }
    if (!S_ISLNK(st.st_mode)) return name;
    if (followed == kLinksInARow) return code_of(ELOOP, winerror::kFileNotFound);
    const Result<String> text = link_text(name);
    if (!text.ok()) return text.code();
    // A relative link is read from the folder that holds it.
    const String& lead = text.value();
    name = !lead.empty() && lead[0] == '/' ? lead : folder_part(name) + lead;
  }
}

// Whether name matches pattern, "*" any run of bytes and "?" any one: what Windows' matching
// comes to for names without dots at their ends, in the exact bytes POSIX compares names in.
// The last "*" met is the one to widen when the rest fails.
bool matches(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

Result<std::vector<DirectoryEntry>> match_names(const String& pattern) {
  const size_t slash = pattern.find_last_of('/');
  const String folder = slash == String::npos ? String(".") : pattern.substr(0, slash + 1);
  const String last = slash == String::npos ? pattern : pattern.substr(slash + 1);
  Result<std::vector<DirectoryEntry>> listed = read_directory(folder);
  if (!listed.ok()) return listed;
  std::vector<DirectoryEntry> entries;
  for (const DirectoryEntry& entry : listed.value()) {
    if (matches(last.c_str(), entry.name.c_str())) entries.push_back(entry);
  }
  if (entries.empty()) return windows_error(winerror::kFileNotFound);
  return entries;
}

Result<std::vector<DirectoryEntry>> read_directory(const String& path) {
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (folder == -1) return code_of(errno, winerror::kPathNotFound);
  DIR* stream = fdopendir(folder);
  if (stream == nullptr) {
    const int error = errno;
    close(folder);
    return code_of(error, winerror::kPathNotFound);
  }
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(stream);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    entries.push_back({String(name), entry_kind(folder, name, entry->d_type)});
  }
  const int error = errno;
  closedir(stream);
  if (error != 0) return code_of(error, winerror::kPathNotFound);
  return entries;
}

Result<EntryKind> path_kind(const String& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int error = errno;
    const size_t slash = path.find_last_of('/');
    if (error == ENOENT && slash != String::npos && slash != 0) {
      struct stat parent;
      if (stat(path.substr(0, slash).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
        return windows_error(winerror::kPathNotFound);
      }
    }
    return code_of(error, path.empty() ? winerror::kPathNotFound : winerror::kFileNotFound);
  }
  return kind_of_mode(st.st_mode);
}

Result<uint64> volume_of(const String& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return code_of(errno, winerror::kPathNotFound);
  return static_cast<uint64>(st.st_dev);
}

Result<OutputTarget> output_target(const String& path) {
  OutputTarget target;
  target.path = path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int error = errno;
    // Nothing there, or a link to nothing: the list makes the name the links lead to, as a
    // shell's > makes it.
    if (error != ENOENT) return code_of(error, winerror::kFileNotFound);
  } else if (S_ISDIR(st.st_mode)) {
    target.kind = OutputTarget::Kind::folder;
    return target;
  } else if (!S_ISREG(st.st_mode)) {
    // Opened through the links as they are: /dev/stdout's lead to no name of their own.
    target.kind = OutputTarget::Kind::other;
    return target;
  } else {
    target.kind = OutputTarget::Kind::file;
    target.links = static_cast<uint32>(st.st_nlink);
  }
  const Result<String> named = follow_links(path);
  if (!named.ok()) return named.code();
  target.path = named.value();
  return target;
}

Result<int32> create_new_file(const String& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd == -1) {
    const int error = errno;
    if (error == EEXIST) return windows_error(winerror::kFileExists);
    return code_of(error, winerror::kPathNotFound);
  }
  return fd;
}

Result<int32> open_for_writing(const String& path) {
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd != -1) return fd;
    // A FIFO's open waits for a reader, and a signal may cut the wait short.
    if (errno != EINTR) return code_of(errno, winerror::kFileNotFound);
  }
}

Result<void> copy_permissions(int32 from, int32 to) {
  struct stat st;
  if (fstat(from, &st) != 0) return code_of(errno, winerror::kFileNotFound);
  // The owner first, since a change of owner clears the set-user and set-group bits.
  if (fchown(to, st.st_uid, st.st_gid) != 0) {
    // Only root may give a file away; anyone may give it a group of their own. Where not
    // even that is allowed, the file stays ours, as one made by a shell's > would be.
    const int ignored = fchown(to, static_cast<uid_t>(-1), st.st_gid);
    static_cast<void>(ignored);
  }
  if (fchmod(to, st.st_mode & 07777) == 0) return {};
  const int error = errno;
  // A file system whose files all have one mode (FAT) may refuse any change of it, even to
  // the mode the file already has.
  struct stat made;
  if (fstat(to, &made) == 0 && (made.st_mode & 07777) == (st.st_mode & 07777)) return {};
  return code_of(error, winerror::kFileNotFound);
}

Result<void> set_file_size(int32 descriptor, int64 size) {
  if (ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
    return code_of(errno, winerror::kFileNotFound);
  }
  return {};
}

Result<void> flush_to_disk(int32 descriptor) {
  while (fsync(descriptor) != 0) {
    if (errno != EINTR) return code_of(errno, winerror::kFileNotFound);
  }
  return {};
}

Result<void> flush_folder_to_disk(const String& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return code_of(errno, winerror::kPathNotFound);
  int error = 0;
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  close(fd);
  // A file system that keeps no folder to flush (some network ones) has done what it can.
  if (error == 0 || error == EINVAL || error == ENOTSUP) return {};
  return code_of(error, winerror::kPathNotFound);
}

Result<void> replace_file(const String& from, const String& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return code_of(errno, winerror::kFileNotFound);
  return {};
}

Result<void> remove_file(const String& path) {
  if (unlink(path.c_str()) != 0) return code_of(errno, winerror::kFileNotFound);
  return {};
}

}  // namespace platform
