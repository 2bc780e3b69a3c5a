#include <errno.h>

#include "platform/posix/posix_internal.h"

namespace platform::posix {

uint32 winerror_from_errno(int error) {
  switch (error) {
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
    case ENXIO:
      return 5;  // ERROR_ACCESS_DENIED
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EINVAL:
      return 87;  // ERROR_INVALID_PARAMETER
    case EPIPE:
      return 109;  // ERROR_BROKEN_PIPE
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    default:
      return 1117;  // ERROR_IO_DEVICE
  }
}

int32 crt_errno_from_errno(int error) {
  // The classic values 1 to 34 are numbered alike, but for the two Windows lacks.
  if (error >= 1 && error <= 34 && error != ENOTBLK && error != ETXTBSY) return error;
  switch (error) {
    case EDEADLK:
      return 36;
    case ENAMETOOLONG:
      return 38;
    case ENOLCK:
      return 39;
    case ENOSYS:
      return 40;
    case ENOTEMPTY:
      return 41;
    case EILSEQ:
      return 42;
    default:
      return 5;  // EIO
  }
}

}  // namespace platform::posix
