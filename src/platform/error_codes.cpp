// Windows error code to errno value: the one table of that direction (the other direction,
// a native errno value to a Windows code, is posix/errors_posix.cpp). It sits in the platform
// layer beside its counterpart, since translating between the system's numberings is this
// layer's business, and in no OS half, since both builds need it: Windows' C runtime does
// this after a failed system call, and the POSIX half, which fails in Windows codes, does
// what Windows would. Beside it, the fixed wording of the errno values it makes and the
// meaning of codes of both numberings; error kinds are made above.

#include "platform/error_codes.h"

#include <cerrno>

namespace platform {
namespace {

struct CodeRange {
  uint32 first;
  uint32 last;
  int32 errno_value;
};

constexpr CodeRange kWinerrorToErrno[] = {
    {2, 3, ENOENT},      {15, 15, ENOENT},      {18, 18, ENOENT},     {53, 53, ENOENT},
    {67, 67, ENOENT},    {161, 161, ENOENT},    {206, 206, ENOENT},   {10, 10, E2BIG},
    {11, 11, ENOEXEC},   {188, 202, ENOEXEC},   {6, 6, EBADF},        {114, 114, EBADF},
    {130, 130, EBADF},   {128, 129, ECHILD},    {89, 89, EAGAIN},     {164, 164, EAGAIN},
    {215, 215, EAGAIN},  {7, 9, ENOMEM},        {1816, 1816, ENOMEM}, {5, 5, EACCES},
    {16, 16, EACCES},    {19, 34, EACCES},      {36, 36, EACCES},     {65, 65, EACCES},
    {82, 83, EACCES},    {108, 108, EACCES},    {132, 132, EACCES},   {158, 158, EACCES},
    {167, 167, EACCES},  {80, 80, EEXIST},      {183, 183, EEXIST},   {17, 17, EXDEV},
    {267, 267, ENOTDIR}, {4, 4, EMFILE},        {112, 112, ENOSPC},   {109, 109, EPIPE},
    {232, 232, EPIPE},   {145, 145, ENOTEMPTY},
};

struct ErrnoText {
  int32 value;
  const char* text;
};

// The wording of the values above (and of EINVAL, for every code the table does not list) is
// Windows' C runtime's; a C runtime that words them differently is overridden.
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

OsCondition condition_of_windows(WinError code) {
  switch (number_of(code)) {
    case number_of(winerror::kFileNotFound):
    case number_of(winerror::kPathNotFound):
      return OsCondition::not_found;
    case number_of(winerror::kAccessDenied):
      return OsCondition::access_denied;
    case number_of(winerror::kPrivilegeNotHeld):
      return OsCondition::privilege_not_held;
    case number_of(winerror::kAlreadyExists):
      return OsCondition::already_exists;
    case number_of(winerror::kBadExeFormat):
      return OsCondition::bad_executable;
    case number_of(winerror::kBrokenPipe):
      return OsCondition::pipe_ended;
    case number_of(winerror::kNoData):
    case number_of(winerror::kPipeNotConnected):
      return OsCondition::pipe_closing;
    default:
      return OsCondition::other;
  }
}

OsCondition condition_of_errno(int32 value) {
  switch (value) {
    case ENOENT:
      return OsCondition::not_found;
    case EACCES:
      return OsCondition::access_denied;
    case EEXIST:
      return OsCondition::already_exists;
    case ENOEXEC:
      return OsCondition::bad_executable;
    case EPIPE:
      return OsCondition::pipe_ended;
    case EINTR:
      return OsCondition::interrupted;
    default:
      return OsCondition::other;
  }
}

}  // namespace

int32 errno_from_winerror(WinError code) {
  const uint32 number = number_of(code);
  for (const CodeRange& range : kWinerrorToErrno) {
    if (number >= range.first && number <= range.last) return range.errno_value;
  }
  return EINVAL;
}

const char* fixed_errno_text(int32 value) {
  for (const ErrnoText& entry : kErrnoTexts) {
    if (entry.value == value) return entry.text;
  }
  return nullptr;
}

OsCondition condition_of(OsCode code) {
  return code.is_windows() ? condition_of_windows(code.windows_code())
                           : condition_of_errno(code.errno_value());
}

}  // namespace platform
