#include "errors/os_errors.h"

#include <cerrno>
#include <cstdio>

#include "base/message_text.h"
#include "platform/error_codes.h"
#include "platform/text.h"

namespace {

namespace winerror = platform::winerror;

struct ErrnoText {
  int32 value;
  const char* text;
};

// The wording of these values is fixed (Windows' C runtime's); a C runtime that words them
// differently is overridden.
constexpr ErrnoText kErrnoTexts[] = {
    {ENOENT, "No such file or directory"},
    {E2BIG, "Arg list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Not enough space"},
    {EACCES, "Permission denied"},
    {EEXIST, "File exists"},
    {EXDEV, "Improper link"},
    {ENOTDIR, "Not a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {ENOSPC, "No space left on device"},
    {EPIPE, "Broken pipe"},
    {ENOTEMPTY, "Directory not empty"},
};

template <class Kind>
std::unique_ptr<FileError> make_file_error(String message, const String& path) {
  return std::make_unique<Kind>(std::move(message), path);
}

std::unique_ptr<FileError> file_error_of_errno_kind(int32 errno_value, String message,
                                                    const String& path) {
  switch (errno_value) {
    case ENOENT:
      return make_file_error<FileNotFoundError>(std::move(message), path);
    case ENOEXEC:
      return make_file_error<FileBadExecutableError>(std::move(message), path);
    case EACCES:
      return make_file_error<FileAccessDeniedError>(std::move(message), path);
    case EEXIST:
      return make_file_error<FileAlreadyExistsError>(std::move(message), path);
    default:
      return make_file_error<FileError>(std::move(message), path);
  }
}

std::unique_ptr<FileError> file_error_of_winerror_kind(uint32 code, String message,
                                                       const String& path) {
  switch (code) {
    case winerror::kFileNotFound:
    case winerror::kPathNotFound:
      return make_file_error<FileNotFoundError>(std::move(message), path);
    case winerror::kAccessDenied:
    case winerror::kPrivilegeNotHeld:
      return make_file_error<FileAccessDeniedError>(std::move(message), path);
    case winerror::kAlreadyExists:
      return make_file_error<FileAlreadyExistsError>(std::move(message), path);
    case winerror::kBadExeFormat:
      return make_file_error<FileBadExecutableError>(std::move(message), path);
    default:
      return make_file_error<FileError>(std::move(message), path);
  }
}

}  // namespace

String errno_message(int32 errno_value) {
  for (const ErrnoText& entry : kErrnoTexts) {
    if (entry.value == errno_value) return entry.text;
  }
  return platform::errno_text(errno_value);
}

String winerror_message(uint32 code) {
  return strip_system_text(platform::system_message(code));
}

void check_no_null_byte(const String& text) {
  if (text.find('\0') != String::npos) raise(ArgumentError("String contains null byte"));
}

std::unique_ptr<FileError> file_error_from_errno(const String& prefix, int32 errno_value,
                                                 const String& path) {
  auto error = file_error_of_errno_kind(
      errno_value, prefix + ": '" + escape_for_message(path) + "': " + errno_message(errno_value),
      path);
  error->os_error = OsError{OsError::Numbering::Errno, errno_value};
  return error;
}

std::unique_ptr<FileError> file_error_from_winerror(const String& prefix, uint32 code,
                                                    const String& path) {
  String text;
  if (code == winerror::kBadExeFormat) {
    check_no_null_byte(path);
    text = strip_system_text(platform::bad_executable_message(path));
  } else {
    text = winerror_message(code);
  }
  auto error = file_error_of_winerror_kind(
      code, prefix + ": '" + escape_for_message(path) + "': " + text, path);
  error->os_error = OsError{OsError::Numbering::Windows, code};
  return error;
}

IO::Error stream_error_from_errno(const String& prefix, int32 errno_value,
                                  const String& description) {
  return with_os_error(IO::Error(prefix + " (" + description + "): " + errno_message(errno_value)),
                       OsError{OsError::Numbering::Errno, errno_value});
}

IO::Error stream_error_from_winerror(const String& prefix, uint32 code, const String& description) {
  return with_os_error(IO::Error(prefix + " (" + description + "): " + winerror_message(code)),
                       OsError{OsError::Numbering::Windows, code});
}

IO::Error io_error_from_winerror(const String& prefix, uint32 code) {
  return with_os_error(IO::Error(prefix + ": " + winerror_message(code)),
                       OsError{OsError::Numbering::Windows, code});
}

RuntimeError runtime_error_from_errno(const String& prefix, int32 errno_value) {
  return with_os_error(RuntimeError(prefix + ": " + errno_message(errno_value)),
                       OsError{OsError::Numbering::Errno, errno_value});
}

RuntimeError runtime_error_from_winerror(const String& prefix, uint32 code) {
  return with_os_error(RuntimeError(prefix + ": " + winerror_message(code)),
                       OsError{OsError::Numbering::Windows, code});
}
