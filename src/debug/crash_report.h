#pragma once

#include "base/types.h"
#include "platform/crash.h"

// Reports of the failures that never become errors, written on the direct path; each ends
// the process with status 1.

// An access violation or a stack overflow: its line, then the crash frames.
[[noreturn]] void crash_handler(platform::CrashKind kind, uint64 fault_address,
                                const void* thread_context);

// A bad argument passed to the C runtime: its line, then the frames of the calling point.
[[noreturn]] void invalid_parameter_handler(const String* expression);

// The crash frames of a stopped thread, equal consecutive addresses written as one line.
void write_crash_frames(const void* thread_context);

// One crash frame line: "[address] " and what is known of the address, and the repeat count
// when the same address stood there more than once.
void write_crash_frame(uint64 address, int32 repeat_count);

// Groups a sequence of frame addresses into runs of equal ones and hands each run on, as its
// address and its length minus one, innermost first.
class CrashFrameRuns {
 public:
  using Sink = void (*)(uint64 address, int32 repeat_count, void* data);
  CrashFrameRuns(Sink sink, void* data) : sink_(sink), data_(data) {}
  void add(uint64 address);
  void finish();

 private:
  Sink sink_;
  void* data_;
  bool open_ = false;
  uint64 address_ = 0;
  int32 repeats_ = 0;
};
