#include "platform/clock.h"
#include "platform/win32/windows_api.h"

namespace platform {

// GetTickCount64 moves in steps of the system timer (about 16 ms): fine for a line redrawn
// at most ten times a second, and it costs no more than a memory read.
int64 monotonic_milliseconds() {
  return static_cast<int64>(GetTickCount64());
}

}  // namespace platform
