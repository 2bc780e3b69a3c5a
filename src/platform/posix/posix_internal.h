#pragma once

// Shared between the POSIX platform files; never included above the platform layer.

#include "base/types.h"

namespace platform::posix {

// True for a standard descriptor (0, 1, 2) that was missing at start and now rests on
// /dev/null: it keeps its number taken, but counts as having no handle.
bool is_parked(int descriptor);

// The Windows error code that the same failure would give on Windows.
uint32 winerror_from_errno(int error);

// The Windows C runtime's errno number for a Linux errno value.
int32 crt_errno_from_errno(int error);

}  // namespace platform::posix
