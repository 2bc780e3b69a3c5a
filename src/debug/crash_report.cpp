#include "debug/crash_report.h"

#include <charconv>
#include <cstring>
#include <exception>

#include "debug/direct_report.h"
#include "debug/frame_lines.h"
#include "debug/symbol_lookup.h"
#include "debug/symbol_start.h"
#include "platform/contain.h"
#include "platform/interrupt.h"

// Everything here may run inside the platform's crash handler, on a thread whose stack has
// run out (within the room reserved for it) or whose heap may be damaged. Output goes only
// through write_direct. Symbol decoding allocates and may load the symbol handler; it runs
// contained, and a frame it cannot describe reads "???". Once decoding has failed (a fault,
// an abort, the watchdog where there is one), the rest of the frames are not decoded at
// all: whatever it was doing may still hold the locks the next attempt would wait for.

namespace {

bool decoding_failed = false;

// A crash frame's description, made in a fixed buffer inside a quiet contained run and
// written after it, so that nothing the decoding prints can land in the middle of the line.
struct FrameDescription {
  uint64 address;
  char text[2048] = {};
  size_t length = 0;
  bool described = false;

  void append(const char* bytes, size_t count) {
    const size_t room = sizeof text - length;
    if (count > room) count = room;
    std::memcpy(text + length, bytes, count);
    length += count;
  }
  void append(const String& part) { append(part.data(), part.size()); }
  void append(const char* part) { append(part, std::strlen(part)); }
  void append(int64 number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    append(digits, static_cast<size_t>(end - digits));
  }
};

// What the symbol handler knows of an address: "name at file:line" or "name +offset in
// module"; described stays clear when it knows nothing worth a line.
void describe_frame(void* data) {
  auto* frame = static_cast<FrameDescription*>(data);
  const uint64 address = frame->address;
  try {
    const std::optional<DecodedSymbol> symbol = decode_symbol(address);
    if (!symbol) return;
    const SourceLocation source = decode_source_line(address);
    if (source.file != "??" && source.line != 0) {
      frame->append(symbol->name);
      frame->append(" at ");
      frame->append(source.file);
      frame->append(":");
      frame->append(int64(source.line));
      frame->described = true;
    } else if (const std::optional<DecodedModule> module = decode_module(address)) {
      frame->append(symbol->name);
      frame->append(" +");
      frame->append(symbol->displacement);
      frame->append(" in ");
      frame->append(module->path);
      frame->described = true;
    }
  } catch (...) {
    // Nothing more can be said about this frame.
  }
}

}  // namespace

void CrashFrameRuns::add(uint64 address) {
  if (open_ && address == address_) {
    // A run longer than a count can say is still one run; the count stops at its limit.
    if (repeats_ < INT32_MAX) ++repeats_;
    return;
  }
  finish();
  open_ = true;
  address_ = address;
  repeats_ = 0;
}

void CrashFrameRuns::finish() {
  if (!open_) return;
  open_ = false;
  sink_(address_, repeats_, data_);
}

void write_crash_frame(uint64 address, int32 repeat_count) {
  write_direct("[%p] ", {DirectArg::address(address)});
  FrameDescription frame{address};
  if (!decoding_failed && !platform::run_contained(describe_frame, &frame, true))
    decoding_failed = true;
  if (frame.described) {
    write_direct("%s", {DirectArg(frame.text, frame.length)});
  } else {
    write_direct("???");
  }
  if (repeat_count > 0) write_direct(" (%d times)", {DirectArg(int64(repeat_count) + 1)});
  write_direct("\n");
}

void write_crash_frames(const void* thread_context) {
  if (!platform::run_contained([](void*) { load_symbols_on_demand(); }, nullptr, true))
    decoding_failed = true;
  struct Walk {
    const void* thread_context;
    CrashFrameRuns runs;
  } walk{thread_context, CrashFrameRuns([](uint64 address, int32 repeat_count,
                                           void*) { write_crash_frame(address, repeat_count); },
                                        nullptr)};
  // A stack damaged enough to fault the walk ends the report with the frames found so far.
  platform::run_contained(
      [](void* data) {
        auto* walk = static_cast<Walk*>(data);
        platform::walk_stack_from(
            walk->thread_context,
            [](uint64 address, void* runs) { static_cast<CrashFrameRuns*>(runs)->add(address); },
            &walk->runs);
      },
      &walk);
  walk.runs.finish();
}

void crash_handler(platform::CrashKind kind, uint64 fault_address, const void* thread_context) {
  // A status line on the terminal is taken away first: the report starts on a clean line.
  // A file that must not outlast an unfinished run goes too, before a report that may hang.
  platform::erase_armed_line();
  platform::remove_armed_file();
  switch (kind) {
    case platform::CrashKind::StackOverflow:
      write_direct("Stack overflow (e.g., infinite or very deep recursion)\n");
      break;
    case platform::CrashKind::AccessViolation:
      write_direct("Invalid memory access (C0000005) at address %p\n",
                   {DirectArg::address(fault_address)});
      break;
    case platform::CrashKind::IllegalInstruction:
      write_direct("Illegal instruction (C000001D) at address %p\n",
                   {DirectArg::address(fault_address)});
      break;
    case platform::CrashKind::IntegerDivideByZero:
      write_direct("Integer divide by zero (C0000094) at address %p\n",
                   {DirectArg::address(fault_address)});
      break;
  }
  write_crash_frames(thread_context);
  platform::exit_now(1);
}

void invalid_parameter_handler(const String* expression) {
  platform::erase_armed_line();
  platform::remove_armed_file();
  write_direct("CRT invalid parameter handler invoked: %s\n",
               {expression != nullptr ? DirectArg(*expression) : DirectArg("(no message)")});
  try {
    CallStack stack = capture_call_stack();
    for (const String& line : frame_lines(stack)) write_direct("  from %s\n", {DirectArg(line)});
  } catch (...) {
    // The report's first line stands; the process ends all the same.
  }
  platform::exit_now(1);
}
