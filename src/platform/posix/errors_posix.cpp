// Native errno value to the codes Windows gives for the same failure: the one table of that
// direction (the other, a Windows code to an errno value, is ../error_codes.cpp). It lives
// in the POSIX half of the platform layer because only this half has native values to
// translate, and the layer answers in Windows' codes so that the layers above make the same
// errors and messages on both builds. Beside it, the Windows English texts of exactly the
// codes this half makes (here and in the other POSIX files), for system_message
// (text_posix.cpp); error kinds are made above.

#include <errno.h>

#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"

namespace platform::posix {
namespace {

// The values beyond the classic 1 to 34 that Windows' C runtime has as well (by other
// numbers); of the classic ones it lacks only ENOTBLK and ETXTBSY.
constexpr int kAlsoOnWindows[] = {EDEADLK, ENAMETOOLONG, ENOLCK, ENOSYS, ENOTEMPTY, EILSEQ};

struct SystemText {
  WinError code;
  const char* text;
};

constexpr SystemText kSystemTexts[] = {
    {winerror::kInvalidFunction, "Incorrect function."},
    {winerror::kFileNotFound, "The system cannot find the file specified."},
    {winerror::kPathNotFound, "The system cannot find the path specified."},
    {winerror::kTooManyOpenFiles, "The system cannot open the file."},
    {winerror::kAccessDenied, "Access is denied."},
    {winerror::kInvalidHandle, "The handle is invalid."},
    {winerror::kNotEnoughMemory,
     "Not enough memory resources are available to process this command."},
    {winerror::kFileExists, "The file exists."},
    {winerror::kInvalidParameter, "The parameter is incorrect."},
    {winerror::kBrokenPipe, "The pipe has been ended."},
    {winerror::kDiskFull, "There is not enough space on the disk."},
    {winerror::kFilenameTooLong, "The filename or extension is too long."},
    {winerror::kIoDevice, "The request could not be performed because of an I/O device error."},
    {winerror::kPrivilegeNotHeld, "A required privilege is not held by the client."},
    {winerror::kCantResolveFilename, "The name of the file cannot be resolved by the system."},
};

}  // namespace

const char* windows_text(WinError code) {
  for (const SystemText& entry : kSystemTexts) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

WinError winerror_from_errno(int error) {
  switch (error) {
    case ENOENT:
      return winerror::kFileNotFound;
    case ENOTDIR:
      return winerror::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return winerror::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
    case ENXIO:
      return winerror::kAccessDenied;
    case ENOMEM:
      return winerror::kNotEnoughMemory;
    case EINVAL:
      return winerror::kInvalidParameter;
    case EPIPE:
      return winerror::kBrokenPipe;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return winerror::kDiskFull;
    case ENAMETOOLONG:
      return winerror::kFilenameTooLong;
    case ELOOP:
      return winerror::kCantResolveFilename;
    default:
      return winerror::kIoDevice;
  }
}

WinError winerror_from_read_errno(int error) {
  switch (error) {
    case EPIPE:
      return winerror::kIoDevice;
    case EACCES:
    case EPERM:
      return winerror::kPrivilegeNotHeld;
    default:
      return winerror_from_errno(error);
  }
}

bool windows_has_errno(int error) {
  if (error >= 1 && error <= 34) return error != ENOTBLK && error != ETXTBSY;
  for (const int value : kAlsoOnWindows) {
    if (value == error) return true;
  }
  return false;
}

int32 windows_errno(int error) {
  return windows_has_errno(error) ? error : EIO;
}

}  // namespace platform::posix
