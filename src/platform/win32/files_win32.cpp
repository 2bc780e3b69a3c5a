#include "base/utf.h"
#include "platform/files.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

HANDLE as_handle(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

int32 current_errno() {
  int value = 0;
  _get_errno(&value);
  return value;
}

constexpr DWORD kGenericReadAccess = 0x120089;  // FILE_GENERIC_READ
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr uint16 kOwnerWriteBit = 0200;

}  // namespace

Result<Handle> handle_of(int32 descriptor) {
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle == -1) return errno_error(current_errno());
  // -2 is kNoHandle as it stands.
  return handle;
}

namespace {

// share: what others may do with the file while it is open.
HANDLE open_existing(const String& path, DWORD attributes, DWORD share) {
  const std::u16string wide = utf8_to_utf16(path);
  return CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), kGenericReadAccess, share,
                     nullptr, OPEN_EXISTING, attributes, nullptr);
}

Result<Handle> open_handle_shared(const String& path, DWORD share) {
  const HANDLE handle = open_existing(path, FILE_ATTRIBUTE_NORMAL, share);
  if (handle == INVALID_HANDLE_VALUE) return windows_error(WinError{GetLastError()});
  return reinterpret_cast<Handle>(handle);
}

}  // namespace

Result<int32> open_for_reading(const String& path, uint16 permission_bits) {
  // A file that would be created without the owner's write bit would be read-only.
  const DWORD attributes =
      (permission_bits & kOwnerWriteBit) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  return win32::descriptor_owning(open_existing(path, attributes, kShareAll), _O_RDONLY);
}

Result<int32> win32::descriptor_owning(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return windows_error(WinError{GetLastError()});
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (descriptor == -1) {
    const int32 error = current_errno();
    // Nobody owns the handle now: release it rather than leak it.
    CloseHandle(handle);
    return errno_error(error);
  }
  return descriptor;
}

Result<Handle> open_handle_for_reading(const String& path) {
  return open_handle_shared(path, kShareAll);
}

Result<void> close_handle(Handle handle) {
  if (!CloseHandle(as_handle(handle))) return windows_error(WinError{GetLastError()});
  return {};
}

Result<GuardedOpen> open_guarded(const String& path, uint16 /*permission_bits*/) {
  // Without FILE_SHARE_WRITE no open for writing gets in while the file is open here. A
  // file someone already holds open for writing refuses that share mode: it is read sharing
  // everything, unguarded.
  const Result<Handle> guarded = open_handle_shared(path, FILE_SHARE_READ | FILE_SHARE_DELETE);
  if (guarded.ok()) return GuardedOpen{guarded.value(), true};
  if (guarded.code() != windows_error(WinError{ERROR_SHARING_VIOLATION})) return guarded.code();
  const Result<Handle> shared = open_handle_shared(path, kShareAll);
  if (!shared.ok()) return shared.code();
  return GuardedOpen{shared.value(), false};
}

bool guard_stands(Handle /*handle: the share mode holds while it is open*/) {
  return true;
}

Result<void> rewind_file(Handle handle) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  if (!SetFilePointerEx(as_handle(handle), start, nullptr, FILE_BEGIN)) {
    return windows_error(WinError{GetLastError()});
  }
  return {};
}

Result<int32> read_file(Handle handle, void* destination, int32 count) {
  DWORD done = 0;
  if (!ReadFile(as_handle(handle), destination, static_cast<DWORD>(count), &done, nullptr)) {
    return windows_error(WinError{GetLastError()});
  }
  return static_cast<int32>(done);
}

Result<int32> write_file(Handle handle, const void* data, int32 count) {
  DWORD done = 0;
  if (!WriteFile(as_handle(handle), data, static_cast<DWORD>(count), &done, nullptr)) {
    return windows_error(WinError{GetLastError()});
  }
  return static_cast<int32>(done);
}

Result<void> close_descriptor(int32 descriptor) {
  if (_close(descriptor) == 0) return {};
  return errno_error(current_errno());
}

Result<void> set_binary_mode(int32 descriptor) {
  if (_setmode(descriptor, _O_BINARY) == -1) return errno_error(current_errno());
  return {};
}

int64 file_size(Handle handle) {
  if (GetFileType(as_handle(handle)) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(as_handle(handle), &size)) return -1;
  return static_cast<int64>(size.QuadPart);
}

namespace {

// The kind of handle GetFileType tells, a file on a disk and a block device alike as disk:
// the facts of anything else are complete.
Result<FileFacts> facts_of_type(HANDLE handle) {
  FileFacts facts;
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    return windows_error(WinError{GetLastError()});
  switch (type) {
    case FILE_TYPE_PIPE:
      // Anonymous and named pipes, and sockets.
      facts.kind = FileFacts::Kind::stream;
      break;
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      if (GetConsoleMode(handle, &mode)) facts.kind = FileFacts::Kind::console;
      break;
    }
    case FILE_TYPE_DISK:
      facts.kind = FileFacts::Kind::disk;
      break;
    default:
      break;
  }
  return facts;
}

}  // namespace

Result<FileFacts> file_facts(Handle handle) {
  Result<FileFacts> typed = facts_of_type(as_handle(handle));
  if (!typed.ok() || typed.value().kind != FileFacts::Kind::disk) return typed;
  FileFacts facts = typed.value();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(as_handle(handle), &info)) {
    // A disk handle that is no file: a volume or a physical drive, opened by its device name.
    facts.kind = FileFacts::Kind::block;
    return facts;
  }
  facts.identified = true;
  facts.device = info.dwVolumeSerialNumber;
  facts.index = (static_cast<uint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.size =
      static_cast<int64>((static_cast<uint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(as_handle(handle), FileBasicInfo, &basic, sizeof basic)) {
    facts.change_time =
        basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart : basic.LastWriteTime.QuadPart;
  }
  return facts;
}

namespace {

// The size and change time of a file on a disk; false when the handle is no file (a volume
// or a physical drive, opened by its device name). Two questions where Windows has one that
// answers both (FileNetworkOpenInformation): Wine answers that one, as it does
// FileAllInformation, by looking the file up by name in its server, a round trip that costs
// a reader of small files more than the two it answers from the open file itself.
bool query_disk_file(HANDLE handle, FileFacts& facts) {
  FILE_STANDARD_INFO standard;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  facts.size = static_cast<int64>(standard.EndOfFile.QuadPart);
  facts.change_time =
      basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart : basic.LastWriteTime.QuadPart;
  return true;
}

}  // namespace

Result<FileFacts> file_facts_without_device(Handle handle) {
  Result<FileFacts> typed = facts_of_type(as_handle(handle));
  if (!typed.ok() || typed.value().kind != FileFacts::Kind::disk) return typed;
  FileFacts facts = typed.value();
  // A disk handle that is no file: a volume or a physical drive, opened by its device name.
  if (!query_disk_file(as_handle(handle), facts)) facts.kind = FileFacts::Kind::block;
  return facts;
}

Result<FileFacts> file_facts_again(Handle handle, const FileFacts& before) {
  FileFacts facts = before;
  if (before.kind != FileFacts::Kind::disk) return facts;
  if (!query_disk_file(as_handle(handle), facts)) return windows_error(WinError{GetLastError()});
  return facts;
}

Result<uint64> file_index(Handle handle) {
  // The one question that gives the index alone: GetFileInformationByHandle and FileIdInfo
  // bring the volume's serial number with it, which Wine asks its mount manager for.
  FILE_INTERNAL_INFORMATION internal;
  IO_STATUS_BLOCK io;
  const NTSTATUS status = NtQueryInformationFile(as_handle(handle), &io, &internal, sizeof internal,
                                                 FileInternalInformation);
  if (status < 0) return windows_error(WinError{RtlNtStatusToDosError(status)});
  return static_cast<uint64>(internal.IndexNumber.QuadPart);
}

namespace {

DWORD attributes_of(const String& path) {
  const std::u16string wide = utf8_to_utf16(path);
  return GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()));
}

}  // namespace

int64 size_by_name(const String& path) {
  const std::u16string wide = utf8_to_utf16(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(wide.c_str()), GetFileExInfoStandard,
                            &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return static_cast<int64>((static_cast<uint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool names_directory(const String& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool name_too_long(const String& path) {
  // The longest path Windows opens, and the longest name in it (UTF-16 units).
  constexpr size_t kLongestPath = 32767;
  constexpr size_t kLongestName = 255;
  const std::u16string wide = utf8_to_utf16(path);
  if (wide.size() > kLongestPath) return true;
  size_t start = 0;
  for (;;) {
    const size_t cut = wide.find_first_of(u"\\/", start);
    const size_t end = cut == std::u16string::npos ? wide.size() : cut;
    if (end - start > kLongestName) return true;
    if (cut == std::u16string::npos) return false;
    start = cut + 1;
  }
}

bool leads_through_file(const String& path) {
  // A path through a file fails as a missing folder does (3): the nearest name on the way
  // that exists tells them apart.
  for (size_t cut = path.find_last_of("\\/"); cut != String::npos && cut > 0;
       cut = path.find_last_of("\\/", cut - 1)) {
    const DWORD attributes = attributes_of(path.substr(0, cut));
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
  }
  return false;
}

}  // namespace platform
