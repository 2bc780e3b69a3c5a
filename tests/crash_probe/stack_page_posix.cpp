#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

// The buffer lies in this frame, above the stack pointer, and a whole page of it is made
// inaccessible: the read faults a few KiB above the stack pointer, well within the reach
// where a fault below it would count as the stack running out.
[[gnu::noinline]] bool read_stack_page_above_stack_pointer() {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || page > 16384) return false;
  alignas(16) volatile char buffer[3 * 16384];
  buffer[0] = 0;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + static_cast<uintptr_t>(page) - 1) &
                          ~static_cast<uintptr_t>(page - 1);
  auto* protected_page = reinterpret_cast<volatile char*>(start);
  if (mprotect(const_cast<char*>(protected_page), static_cast<size_t>(page), PROT_NONE) != 0)
    return false;
  const char value = protected_page[0];
  return value == 0 || value != 0;
}
