#include "platform/random.h"
#include "platform/win32/windows_api.h"
// windows.h first: bcrypt.h expects its types.
#include <bcrypt.h>

#include "platform/error_codes.h"

namespace platform {

Result<void> fill_random(void* destination, int32 size) {
  const NTSTATUS status =
      BCryptGenRandom(nullptr, static_cast<PUCHAR>(destination), static_cast<ULONG>(size),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // The status is no Windows error code; the failure is the device's, as far as a caller can
  // tell.
  if (status != 0) return windows_error(winerror::kIoDevice);
  return {};
}

}  // namespace platform
