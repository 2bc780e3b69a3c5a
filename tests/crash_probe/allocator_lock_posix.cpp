#define _GNU_SOURCE 1
#include <malloc.h>
#include <stdio.h>

#include <thread>

namespace {

int* volatile no_memory = nullptr;

// Standard error's writer: faults, at a moment when the allocator is locked.
ssize_t fault_on_write(void*, const char*, size_t) {
  return *no_memory;
}

}  // namespace

// malloc_stats() prints with the allocator's main lock held; standard error made a stream
// whose writer faults stops it right there. Once a second thread has run, every allocation
// takes that lock, so the crash report's symbol decoding, which allocates, waits for it for
// ever.
bool fault_holding_the_allocator_lock() {
  std::thread([] {}).join();
  static const cookie_io_functions_t faulting = {nullptr, fault_on_write, nullptr, nullptr};
  FILE* stream = fopencookie(nullptr, "w", faulting);
  if (stream == nullptr) return false;
  setvbuf(stream, nullptr, _IONBF, 0);
  stderr = stream;
  malloc_stats();
  return false;
}
