/*
 * Reads the monotonic clock as whole milliseconds, unaffected by wall-clock changes.
 */
#include <time.h>

#include "platform/clock.h"

namespace platform {

int64 monotonic_milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds are truncated: 2 s and 999999 ns gives 2000.
  return static_cast<int64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
