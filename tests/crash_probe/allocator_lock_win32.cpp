#include <windows.h>

namespace {

int* volatile no_memory = nullptr;
HANDLE heap_locked = nullptr;

// Takes the process heap's lock and keeps it.
DWORD WINAPI hold_the_heap(void*) {
  HeapLock(GetProcessHeap());
  SetEvent(heap_locked);
  Sleep(INFINITE);
  return 0;
}

}  // namespace

// Another thread holds the process heap's lock when the main thread faults, so the crash
// report's symbol look-up, which allocates from that heap, waits for it for ever.
bool fault_holding_the_allocator_lock() {
  heap_locked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (heap_locked == nullptr) return false;
  const HANDLE holder = CreateThread(nullptr, 0, hold_the_heap, nullptr, 0, nullptr);
  if (holder == nullptr) return false;
  WaitForSingleObject(heap_locked, INFINITE);
  return *no_memory != 0;
}
