#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
  return EntryKind::other;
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
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return EntryKind::other;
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
  // A link: what it leads to decides. One that leads nowhere stays a file, whose open
  // then tells why.
  if (fstatat(folder, name, &st, 0) != 0) return EntryKind::file;
  const EntryKind target = kind_of_mode(st.st_mode);
  return target == EntryKind::folder ? EntryKind::link_to_folder : target;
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

Result<int32> create_new_file(const String& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd == -1) {
    const int error = errno;
    if (error == EEXIST) return windows_error(winerror::kFileExists);
    return code_of(error, winerror::kPathNotFound);
  }
  return fd;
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
