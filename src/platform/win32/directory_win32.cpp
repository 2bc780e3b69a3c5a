#include "base/utf.h"
#include "platform/directory.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

std::u16string wide(const String& path) {
  return utf8_to_utf16(path);
}

const wchar_t* as_wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

int32 current_errno() {
  int value = 0;
  _get_errno(&value);
  return value;
}

bool is_link(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

EntryKind entry_kind(const WIN32_FIND_DATAW& data) {
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (is_link(data)) return folder ? EntryKind::link_to_folder : EntryKind::file;
  if (folder) return EntryKind::folder;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::file;
}

// The entries FindFirstFileExW finds for pattern, "." and ".." left out, into entries; the
// code of the failure, or ERROR_NO_MORE_FILES when the search ran to its end.
DWORD find_entries(const String& pattern, std::vector<DirectoryEntry>& entries) {
  const std::u16string wide_pattern = wide(pattern);
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileExW(as_wide(wide_pattern), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    const EntryKind kind = entry_kind(data);
    // A link's own size is not its file's: a link's is left to a look by name.
    const bool sized = kind == EntryKind::file && !is_link(data);
    const uint64 size = (static_cast<uint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entries.push_back({utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(name))), kind,
                       sized ? static_cast<int64>(size) : -1});
  } while (FindNextFileW(search, &data) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(search);
  return error;
}

}  // namespace

Result<std::vector<DirectoryEntry>> read_directory(const String& path) {
  String pattern = path;
  if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += '*';
  std::vector<DirectoryEntry> entries;
  const DWORD error = find_entries(pattern, entries);
  // A drive's root holds no "." or "..": empty, it matches nothing.
  if (error != ERROR_NO_MORE_FILES && !(error == ERROR_FILE_NOT_FOUND && entries.empty()))
    return windows_error(WinError{error});
  return entries;
}

Result<std::vector<DirectoryEntry>> match_names(const String& pattern) {
  std::vector<DirectoryEntry> entries;
  const DWORD error = find_entries(pattern, entries);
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
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::file;
}

Result<int32> create_new_file(const String& path) {
  const std::u16string wide_path = wide(path);
  const HANDLE handle =
      CreateFileW(as_wide(wide_path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_error(WinError{GetLastError()});
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY);
  if (descriptor == -1) {
    const int32 error = current_errno();
    CloseHandle(handle);
    return errno_error(error);
  }
  return descriptor;
}

Result<void> replace_file(const String& from, const String& to) {
  const std::u16string wide_from = wide(from);
  const std::u16string wide_to = wide(to);
  if (!MoveFileExW(as_wide(wide_from), as_wide(wide_to), MOVEFILE_REPLACE_EXISTING)) {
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
