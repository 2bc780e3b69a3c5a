#include <sched.h>
#include <unistd.h>

#include "platform/processors.h"

namespace platform {

int32 usable_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // More processors than a cpu_set_t holds, or no affinity call: the online count.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32>(online) : 1;
}

}  // namespace platform
