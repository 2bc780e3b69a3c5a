// Native errno value to the codes Windows gives for the same failure: the one table of that
// direction (the other, a Windows code to an errno value, is ../error_codes.cpp). It lives
// in the POSIX half of the platform layer because only this half has native values to
// translate, and the layer answers in Windows' codes so that the layers above make the same
// errors and messages on both builds. Only codes are made here; texts are made in
// text_posix.cpp and above.

#include <errno.h>

#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"

namespace platform::posix {
namespace {

// The values beyond the classic 1 to 34 that Windows' C runtime has as well (by other
// numbers); of the classic ones it lacks only ENOTBLK and ETXTBSY.
constexpr int kAlsoOnWindows[] = {EDEADLK, ENAMETOOLONG, ENOLCK, ENOSYS, ENOTEMPTY, EILSEQ};

}  // namespace

uint32 winerror_from_errno(int error) {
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

uint32 winerror_from_read_errno(int error) {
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
