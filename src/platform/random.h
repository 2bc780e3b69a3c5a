#pragma once

// Secret random bytes from the operating system, for what must not be foreseen from outside
// the process.

#include "base/types.h"
#include "platform/result.h"

namespace platform {

// Fills size bytes at destination from the system's cryptographically secure source. On a
// failure (its Windows error code) the bytes are not to be used.
Result<void> fill_random(void* destination, int32 size);

}  // namespace platform
