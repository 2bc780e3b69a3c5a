#include "platform/processors.h"
#include "platform/win32/windows_api.h"

namespace platform {

int32 usable_processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    int32 count = 0;
    for (DWORD_PTR bits = process_mask; bits != 0; bits &= bits - 1) ++count;
    // A process spread over processor groups reports only its first group's mask; it may
    // run on every group's processors.
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (GetActiveProcessorGroupCount() > 1 && all > 0) return static_cast<int32>(all);
    return count;
  }
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<int32>(all) : 1;
}

}  // namespace platform
