#include <errno.h>

#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"

namespace platform::posix {
namespace {

// Linux errno values and the Windows C runtime's numbers for the same failures. The classic
// values 1 to 34 are numbered alike, but for the two that Windows lacks; beyond them each
// pair is listed.
struct ErrnoPair {
  int linux_value;
  int32 crt_value;
};
constexpr ErrnoPair kRenumbered[] = {
    {EDEADLK, 36}, {ENAMETOOLONG, 38}, {ENOLCK, 39}, {ENOSYS, 40}, {ENOTEMPTY, 41}, {EILSEQ, 42},
};

bool numbered_alike(int value) {
  return value >= 1 && value <= 34 && value != ENOTBLK && value != ETXTBSY;
}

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

int32 crt_errno_from_errno(int error) {
  if (numbered_alike(error)) return error;
  for (const ErrnoPair& pair : kRenumbered) {
    if (pair.linux_value == error) return pair.crt_value;
  }
  return EIO;  // numbered 5 in both
}

int errno_from_crt_errno(int32 crt_value) {
  if (numbered_alike(crt_value)) return crt_value;
  for (const ErrnoPair& pair : kRenumbered) {
    if (pair.crt_value == crt_value) return pair.linux_value;
  }
  return 0;
}

}  // namespace platform::posix
