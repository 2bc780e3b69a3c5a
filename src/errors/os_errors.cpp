#include "errors/os_errors.h"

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

// The wording of these values is fixed; a C runtime that words them differently is
// overridden.
constexpr ErrnoText kErrnoTexts[] = {
    {2, "No such file or directory"},
    {7, "Arg list too long"},
    {8, "Exec format error"},
    {9, "Bad file descriptor"},
    {10, "No child processes"},
    {11, "Resource temporarily unavailable"},
    {12, "Not enough space"},
    {13, "Permission denied"},
    {17, "File exists"},
    {18, "Improper link"},
    {20, "Not a directory"},
    {22, "Invalid argument"},
    {24, "Too many open files"},
    {28, "No space left on device"},
    {32, "Broken pipe"},
    {41, "Directory not empty"},
};

struct CodeRange {
  uint32 first;
  uint32 last;
  int32 errno_value;
};

constexpr CodeRange kWinerrorToErrno[] = {
    {2, 3, 2},      {15, 15, 2},    {18, 18, 2},    {53, 53, 2},      {67, 67, 2},
    {161, 161, 2},  {206, 206, 2},  {10, 10, 7},    {11, 11, 8},      {188, 202, 8},
    {6, 6, 9},      {114, 114, 9},  {130, 130, 9},  {128, 129, 10},   {89, 89, 11},
    {164, 164, 11}, {215, 215, 11}, {7, 9, 12},     {1816, 1816, 12}, {5, 5, 13},
    {16, 16, 13},   {19, 34, 13},   {36, 36, 13},   {65, 65, 13},     {82, 83, 13},
    {108, 108, 13}, {132, 132, 13}, {158, 158, 13}, {167, 167, 13},   {80, 80, 17},
    {183, 183, 17}, {17, 17, 18},   {267, 267, 20}, {4, 4, 24},       {112, 112, 28},
    {109, 109, 32}, {232, 232, 32}, {145, 145, 41},
};

template <class Kind>
std::unique_ptr<FileError> make_file_error(String message, const String& path) {
  return std::make_unique<Kind>(std::move(message), path);
}

std::unique_ptr<FileError> file_error_of_errno_kind(int32 errno_value, String message,
                                                    const String& path) {
  switch (errno_value) {
    case 2:
      return make_file_error<FileNotFoundError>(std::move(message), path);
    case 8:
      return make_file_error<FileBadExecutableError>(std::move(message), path);
    case 13:
      return make_file_error<FileAccessDeniedError>(std::move(message), path);
    case 17:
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

int32 errno_from_winerror(uint32 code) {
  for (const CodeRange& range : kWinerrorToErrno) {
    if (code >= range.first && code <= range.last) return range.errno_value;
  }
  return 22;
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
