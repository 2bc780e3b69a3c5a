#include <stdint.h>
#include <windows.h>

// The buffer lies in this frame, above the stack pointer, and a whole page of it is made
// inaccessible: the read faults a few KiB above the stack pointer.
[[gnu::noinline]] bool read_stack_page_above_stack_pointer() {
  const uintptr_t page = 4096;
  alignas(16) volatile char buffer[3 * 4096];
  buffer[0] = 0;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
  auto* protected_page = reinterpret_cast<volatile char*>(start);
  DWORD before = 0;
  if (!VirtualProtect(const_cast<char*>(protected_page), page, PAGE_NOACCESS, &before))
    return false;
  const char value = protected_page[0];
  return value == 0 || value != 0;
}
