#pragma once

#include "base/types.h"

namespace platform {

// How many processors this process may run on: those of its affinity, at least 1.
int32 usable_processor_count();

}  // namespace platform
