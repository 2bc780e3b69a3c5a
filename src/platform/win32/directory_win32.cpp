#include "base/utf.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

std::u16string wide(const String& path) {
  return utf8_to_utf16(path);
}

const wchar_t* as_wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

bool is_link(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// Whether the link at path leads to nothing: an open that follows it (no access asked,
// FILE_FLAG_BACKUP_SEMANTICS so that a folder opens too) finds no target. Any other failure
// leaves the link to what it seems, and the open of a file to tell why.
bool leads_nowhere(const String& path) {
  const std::u16string wide_path = wide(path);
  const HANDLE handle =
      CreateFileW(as_wide(wide_path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// prefix: the folder's path with the separator that joins a name to it.
EntryKind entry_kind(const WIN32_FIND_DATAW& data, const String& prefix, const String& name) {
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (is_link(data)) {
    if (leads_nowhere(prefix + name)) return EntryKind::dangling_link;
    return folder ? EntryKind::link_to_folder : EntryKind::file;
  }
  if (folder) return EntryKind::folder;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::device;
  // A Unix-domain socket's name is a reparse point of its own.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      data.dwReserved0 == IO_REPARSE_TAG_AF_UNIX) {
    return EntryKind::socket;
  }
  return EntryKind::file;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The handle behind a descriptor of ours, or the errno value of a failed look-up.
Result<HANDLE> handle_behind(int32 descriptor) {
  const Result<Handle> found = handle_of(descriptor);
  if (!found.ok()) return found.code();
  return reinterpret_cast<HANDLE>(found.value());
}

// The name the open file goes by once every link on the way is followed.
Result<String> final_path(HANDLE handle) {
  std::u16string name(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, reinterpret_cast<wchar_t*>(name.data()),
                                                   static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return windows_error(WinError{GetLastError()});
    if (length < name.size()) {
      name.resize(length);
      return utf16_to_utf8(name);
    }
    name.resize(length);
  }
}

// What the open handle of a name that exists stands for, into target.
Result<void> describe_target(HANDLE handle, const std::u16string& wide_path, OutputTarget& target) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    target.kind = OutputTarget::Kind::other;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return windows_error(WinError{GetLastError()});
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.kind = OutputTarget::Kind::folder;
    return {};
  }
  target.kind = OutputTarget::Kind::file;
  target.links = info.nNumberOfLinks;
  // The name itself a link: the file it leads to is the one replaced.
  const DWORD own = GetFileAttributesW(as_wide(wide_path));
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const Result<String> leads_to = final_path(handle);
    if (!leads_to.ok()) return leads_to.code();
    target.path = leads_to.value();
  }
  return {};
}

// The entries FindFirstFileExW finds for pattern, "." and ".." left out, into entries; the
// code of the failure, or ERROR_NO_MORE_FILES when the search ran to its end. prefix: the
// folder part of pattern, with the separator that joins a name to it.
DWORD find_entries(const String& prefix, const String& pattern,
                   std::vector<DirectoryEntry>& entries) {
  const std::u16string wide_pattern = wide(pattern);
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileExW(as_wide(wide_pattern), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    String utf8 = utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(name)));
    const EntryKind kind = entry_kind(data, prefix, utf8);
    // A link's own size is not its file's: a link's is left to a look by name.
    const bool sized = kind == EntryKind::file && !is_link(data);
    const uint64 size = (static_cast<uint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entries.push_back({std::move(utf8), kind, sized ? static_cast<int64>(size) : -1});
  } while (FindNextFileW(search, &data) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(search);
  return error;
}

}  // namespace

Result<std::vector<DirectoryEntry>> read_directory(const String& path) {
  String prefix = path;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && prefix.back() != ':') {
    prefix += '\\';
  }
  std::vector<DirectoryEntry> entries;
  const DWORD error = find_entries(prefix, prefix + '*', entries);
  // A drive's root holds no "." or "..": empty, it matches nothing.
  if (error != ERROR_NO_MORE_FILES && !(error == ERROR_FILE_NOT_FOUND && entries.empty()))
    return windows_error(WinError{error});
  return entries;
}

Result<std::vector<DirectoryEntry>> match_names(const String& pattern) {
  const size_t separator = pattern.find_last_of("/\\:");
  const String prefix = separator == String::npos ? String() : pattern.substr(0, separator + 1);
  std::vector<DirectoryEntry> entries;
  const DWORD error = find_entries(prefix, pattern, entries);
  if (error != ERROR_NO_MORE_FILES) return windows_error(WinError{error});
  // Only "." or ".." matched.
  if (entries.empty()) return windows_error(WinError{ERROR_FILE_NOT_FOUND});
  return entries;
}

Result<EntryKind> path_kind(const String& path) {
  const std::u16string wide_path = wide(path);
  const DWORD attributes = GetFileAttributesW(as_wide(wide_path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows_error(WinError{GetLastError()});
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::device;
  return EntryKind::file;
}

Result<uint64> volume_of(const String& path) {
  const std::u16string wide_path = wide(path);
  // Opened for its attributes alone; FILE_FLAG_BACKUP_SEMANTICS lets a folder open.
  const HANDLE handle = CreateFileW(as_wide(wide_path), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_error(WinError{GetLastError()});
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD error = known ? 0 : GetLastError();
  CloseHandle(handle);
  if (!known) return windows_error(WinError{error});
  return static_cast<uint64>(info.dwVolumeSerialNumber);
}

Result<OutputTarget> output_target(const String& path) {
  OutputTarget target;
  target.path = path;
  const std::u16string wide_path = wide(path);
  // Opened for its attributes alone, links followed; a device name (NUL, CON) opens too.
  const HANDLE handle = CreateFileW(as_wide(wide_path), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return target;
    return windows_error(WinError{error});
  }
  const Result<void> described = describe_target(handle, wide_path, target);
  CloseHandle(handle);
  if (!described.ok()) return described.code();
  return target;
}

Result<int32> create_new_file(const String& path) {
  const std::u16string wide_path = wide(path);
  return win32::descriptor_owning(
      CreateFileW(as_wide(wide_path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
      _O_WRONLY);
}

Result<int32> open_for_writing(const String& path) {
  const std::u16string wide_path = wide(path);
  // Read access to its attributes too, which a replacement copies.
  return win32::descriptor_owning(
      CreateFileW(as_wide(wide_path), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
      _O_WRONLY);
}

Result<void> copy_permissions(int32 from, int32 to) {
  const Result<HANDLE> from_handle = handle_behind(from);
  if (!from_handle.ok()) return from_handle.code();
  const Result<HANDLE> to_handle = handle_behind(to);
  if (!to_handle.ok()) return to_handle.code();
  // What Windows keeps of a file's standing in its attributes: hidden, system and the like
  // (a read-only one was refused at its open for writing). Its security descriptor is the
  // folder's, as for any file made there.
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(from_handle.value(), FileBasicInfo, &basic, sizeof basic)) {
    return windows_error(WinError{GetLastError()});
  }
  FILE_BASIC_INFO change = {};  // times of 0 stay as they are
  change.FileAttributes = basic.FileAttributes & kKept;
  if (change.FileAttributes == 0) change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(to_handle.value(), FileBasicInfo, &change, sizeof change)) {
    return windows_error(WinError{GetLastError()});
  }
  return {};
}

Result<void> set_file_size(int32 descriptor, int64 size) {
  const Result<HANDLE> handle = handle_behind(descriptor);
  if (!handle.ok()) return handle.code();
  LARGE_INTEGER position;
  position.QuadPart = size;
  if (!SetFilePointerEx(handle.value(), position, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle.value())) {
    return windows_error(WinError{GetLastError()});
  }
  return {};
}

Result<void> flush_to_disk(int32 descriptor) {
  const Result<HANDLE> handle = handle_behind(descriptor);
  if (!handle.ok()) return handle.code();
  if (!FlushFileBuffers(handle.value())) return windows_error(WinError{GetLastError()});
  return {};
}

Result<void> flush_folder_to_disk(const String& /*folder: the rename was written through*/) {
  return {};
}

Result<void> replace_file(const String& from, const String& to) {
  const std::u16string wide_from = wide(from);
  const std::u16string wide_to = wide(to);
  if (!MoveFileExW(as_wide(wide_from), as_wide(wide_to),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return windows_error(WinError{GetLastError()});
  }
  return {};
}

Result<void> remove_file(const String& path) {
  const std::u16string wide_path = wide(path);
  if (!DeleteFileW(as_wide(wide_path))) return windows_error(WinError{GetLastError()});
  return {};
}

}  // namespace platform
