#pragma once

// The time source of the progress status line.

#include "base/types.h"

namespace platform {

// Milliseconds since an arbitrary start on a clock that never goes back (not the wall
// clock, which may be set while a long run goes on). Cheap enough to read once per chunk
// of input.
int64 monotonic_milliseconds();

}  // namespace platform
