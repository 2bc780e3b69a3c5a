#include <errno.h>
#include <sys/random.h>

#include "platform/posix/posix_internal.h"
#include "platform/random.h"

namespace platform {

Result<void> fill_random(void* destination, int32 size) {
  auto* bytes = static_cast<unsigned char*>(destination);
  int32 done = 0;
  while (done < size) {
    // Blocks only until the kernel's pool has been seeded once after boot.
    const ssize_t got = getrandom(bytes + done, static_cast<size_t>(size - done), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return windows_error(posix::winerror_from_errno(errno));
    }
    done += static_cast<int32>(got);
  }
  return {};
}

}  // namespace platform
