// sixsum_crash_probe: started like the tool, through the same entry and process frame, but
// its job is to fail in the one way its argument names, so that the tests can see each
// report the tool would give:
//
//   null-read             reads through a null pointer
//   illegal-instruction   executes an instruction the processor refuses (a trap)
//   divide-by-zero        divides an integer by zero
//   failed-result-value   asks a failed platform Result for its value
//   succeed               does nothing: for what start-up alone does
//   heap-corruption       damages the heap allocator's bookkeeping, then reads through a
//                         null pointer: the crash report runs on a heap that fails it
//   allocator-lock        faults while the heap allocator's lock is held (Linux: by the
//                         faulting code itself, with a second thread run; Windows: by
//                         another thread): the crash report's symbol decoding, which
//                         allocates, waits for that lock for ever
//   recursion             recurses until the stack runs out
//   read-above-stack      reads a page of its own stack just above the stack pointer,
//                         made inaccessible first: a bad access, not a stack overflow
//   null-read-under-status
//                         draws the status line on standard error (a terminal), then
//                         reads through a null pointer
//   invalid-parameter-under-status
//                         draws the status line, then passes the C runtime a bad argument
//   wait                  says "ready" on standard output once its handlers are in place,
//                         then waits for standard input to end (for signals from outside)
//   invalid-parameter     passes a bad argument to the C runtime (where it checks them)
//   no-message            raises an error that has no message
//   out-of-memory         lets std::bad_alloc leave the job, as an allocation failure would
//   out-of-memory-in-noexcept
//                         lets std::bad_alloc reach a noexcept boundary (std::terminate)
//   failing-exit-handler  registers an exit handler that raises, then succeeds
//   out-of-memory-in-report
//                         raises an error, and from the exit handlers on every allocation
//                         fails, so its failure report cannot be made
//
// With a second argument, a path, it first arms the removal of that file, as the list writer
// arms its temporary file's (platform/interrupt.h), whatever the mode. (An argument rather
// than a setting: a look at the environment may allocate, and the heap-corruption probe needs
// the heap as start-up leaves it.)
//
// With SIXSUM_PROBE_SYMBOL_START=fault in its environment, the symbol handler's start reads
// through a null pointer inside its contained run, as a broken symbol library would; with
// VORLAN_LOAD_DEBUG_INFO=1 that start is the first contained run of the process, at start-up.
//
// It is a test program: never installed, never shipped.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/at_exit.h"
#include "debug/symbol_lookup.h"
#include "errors/errors.h"
#include "frame/program.h"
#include "io/standard_streams.h"
#include "platform/contain.h"
#include "platform/error_codes.h"
#include "platform/interrupt.h"
#include "platform/result.h"
#include "sixsum/pass_status.h"

// Does what the platform's C runtime counts as an invalid parameter; false where the C
// runtime has no such check.
bool pass_invalid_parameter();
// Faults while the heap allocator holds its lock; false where the platform offers no way.
bool fault_holding_the_allocator_lock();
// Makes the page of the caller's stack just above the stack pointer inaccessible and reads
// it; false where that cannot be done.
bool read_stack_page_above_stack_pointer();

namespace {

// Read through volatile objects, so that the compiler can neither see the null pointer nor
// the end of the recursion, and compiles both as plain code.
int* volatile null_pointer = nullptr;
volatile int recursion_limit = INT_MAX;
volatile int dividend = 7;
volatile int zero = 0;

// The sanitizer build would report the null read itself and stop before the crash handler
// sees it.
[[gnu::noinline, gnu::no_sanitize("null")]] int read_null() {
  return *null_pointer;
}

// The sanitizer build would report the division itself. (A dividend of 1 would let the
// compiler replace the division with a comparison.)
[[gnu::noinline, gnu::no_sanitize("integer-divide-by-zero")]] int divide_by_zero() {
  return dividend / zero;
}

[[gnu::noinline]] int read_failed_result() {
  const platform::Result<int32> failed =
      platform::windows_error(platform::winerror::kInvalidHandle);
  return failed.value();
}

// The symbol handler's start as the platform makes it (inside a quiet contained run), with
// a library that faults.
platform::Result<void> faulting_symbol_start(const std::optional<String>& /*search_path*/) {
  if (platform::run_contained([](void*) { read_null(); }, nullptr, true)) return {};
  return platform::windows_error(platform::winerror::kNotEnoughMemory);
}

// Before main, so that start-up meets it.
[[maybe_unused]] const bool symbol_start_replaced = [] {
  const char* setting = std::getenv("SIXSUM_PROBE_SYMBOL_START");
  if (setting == nullptr || std::strcmp(setting, "fault") != 0) return false;
  symbol_loader() = SymbolLoader(faulting_symbol_start);
  return true;
}();

// Written through a volatile pointer: stores to freed memory are otherwise dead to the
// compiler. Kept from the sanitizers, whose own allocator would report the writes before
// the crash.
[[gnu::noinline, gnu::no_sanitize("address")]] void overwrite(volatile unsigned char* bytes,
                                                              size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = 0xA5;
}

// Writes over the allocator's records: the links of freed blocks of every small size (the
// allocator's free lists run through them) and the header after a fresh large block (on
// glibc the top of the heap, whose size the next allocation from it checks).
[[gnu::noinline]] void damage_heap() {
  // Volatile, so that blocks freed unused are still allocated.
  for (size_t size = 16; size <= 1024; size += 16) {
    void* volatile first = std::malloc(size);
    void* volatile second = std::malloc(size);
    std::free(first);
    std::free(second);
    overwrite(static_cast<unsigned char*>(second), 16);
  }
  constexpr size_t kBlock = 120 * 1024;
  unsigned char* volatile block = static_cast<unsigned char*>(std::malloc(kBlock));
  overwrite(block - 16, 16);
  overwrite(block + kBlock, 32);
}

// Once set, every allocation of the C++ runtime fails, as with the address space used up.
bool allocations_fail = false;

[[gnu::noinline]] void run_out_of_memory() {
  throw std::bad_alloc();
}

[[gnu::noinline]] void run_out_of_memory_in_noexcept() noexcept {
  run_out_of_memory();
}

[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth >= recursion_limit) return frame[0];
  // Work after the call keeps it a real call, not a jump.
  return recurse(depth + 1) + frame[0];
}

// A clock that moves two seconds at every reading: the status line is due at once.
int64 stepping_clock() {
  static int64 now = 0;
  return now += 2000;
}

// The status line of a first pass, drawn on standard error as a run draws it; the returned
// object keeps it on the screen.
std::unique_ptr<Progress> show_status() {
  auto progress =
      std::make_unique<Progress>(standard_error(), standard_output(), 6, stepping_clock);
  progress->begin_pass(1, "Adler-32");
  progress->advance(1000);
  return progress;
}

int32 run_probe(const ArgumentList& argument_list) {
  const String& mode = argument_at(argument_list, 0);
  if (argument_list.size() > 1 && !platform::arm_interrupt_removal(argument_at(argument_list, 1))) {
    raise(ArgumentError("Cannot arm the file"));
  }
  if (mode == "null-read") {
    std::printf("%d\n", read_null());
  } else if (mode == "illegal-instruction") {
    __builtin_trap();
  } else if (mode == "divide-by-zero") {
    std::printf("%d\n", divide_by_zero());
  } else if (mode == "failed-result-value") {
    std::printf("%d\n", read_failed_result());
  } else if (mode == "succeed") {
  } else if (mode == "heap-corruption") {
    damage_heap();
    std::printf("%d\n", read_null());
  } else if (mode == "allocator-lock") {
    if (!fault_holding_the_allocator_lock()) {
      std::fputs("sixsum_crash_probe: no way here to fault inside the allocator\n", stderr);
      std::fflush(stderr);
      std::_Exit(2);
    }
  } else if (mode == "recursion") {
    std::printf("%d\n", recurse(0));
  } else if (mode == "read-above-stack") {
    if (!read_stack_page_above_stack_pointer()) {
      std::fputs("sixsum_crash_probe: no way here to protect a page of the stack\n", stderr);
      std::fflush(stderr);
      std::_Exit(2);
    }
  } else if (mode == "null-read-under-status") {
    const std::unique_ptr<Progress> status = show_status();
    std::printf("%d\n", read_null());
  } else if (mode == "invalid-parameter-under-status") {
    const std::unique_ptr<Progress> status = show_status();
    if (!pass_invalid_parameter()) {
      std::fputs("sixsum_crash_probe: this platform has no invalid-parameter handler\n", stderr);
      std::fflush(stderr);
      std::_Exit(2);
    }
  } else if (mode == "invalid-parameter") {
    if (!pass_invalid_parameter()) {
      std::fputs("sixsum_crash_probe: this platform has no invalid-parameter handler\n", stderr);
      std::fflush(stderr);
      std::_Exit(2);
    }
  } else if (mode == "wait") {
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  } else if (mode == "out-of-memory") {
    run_out_of_memory();
  } else if (mode == "out-of-memory-in-noexcept") {
    run_out_of_memory_in_noexcept();
  } else if (mode == "no-message") {
    raise(RuntimeError());
  } else if (mode == "out-of-memory-in-report") {
    at_exit([](int32, const std::exception*) { allocations_fail = true; });
    raise(ArgumentError("no memory left for the report"));
  } else if (mode == "failing-exit-handler") {
    at_exit([](int32, const std::exception*) { raise(RuntimeError()); });
  } else {
    raise(ArgumentError("Unknown probe: " + mode));
  }
  return 0;
}

}  // namespace

// The C++ runtime's allocation, which the out-of-memory-in-report probe makes fail.
void* operator new(std::size_t size) {
  if (!allocations_fail) {
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  }
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

const Job program_job = run_probe;
