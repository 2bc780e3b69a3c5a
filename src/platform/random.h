#pragma once

// Secret random bytes from the operating system, for what must not be foreseen from outside
// the process.

#include "base/types.h"

namespace platform {

// Fills size bytes at destination from the system's cryptographically secure source. 0 when
// done; otherwise the Windows error code of the failure, and the bytes are not to be used.
uint32 fill_random(void* destination, int32 size);

}  // namespace platform
