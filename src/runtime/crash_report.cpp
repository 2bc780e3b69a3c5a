#include "runtime/crash_report.h"

#include <exception>

#include "runtime/call_stack.h"
#include "runtime/direct_report.h"
#include "runtime/symbols.h"

// Everything here may run inside the platform's crash handler, on a thread whose stack has
// run out (within the room reserved for it) or whose heap may be damaged. Output goes only
// through write_direct. Symbol decoding allocates and may load the symbol handler; it is
// best effort, and a frame it cannot describe reads "???".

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
  bool described = false;
  try {
    const std::optional<DecodedSymbol> symbol = decode_symbol(address);
    if (symbol) {
      const SourceLocation source = decode_source_line(address);
      if (source.file != "??" && source.line != 0) {
        write_direct("%s at %s:%d",
                     {DirectArg(symbol->name), DirectArg(source.file), DirectArg(source.line)});
        described = true;
      } else if (const std::optional<DecodedModule> module = decode_module(address)) {
        write_direct("%s +%lld in %s", {DirectArg(symbol->name), DirectArg(symbol->displacement),
                                        DirectArg(module->path)});
        described = true;
      }
    }
  } catch (...) {
    // Nothing more can be said about this frame.
  }
  if (!described) write_direct("???");
  if (repeat_count > 0) write_direct(" (%d times)", {DirectArg(int64(repeat_count) + 1)});
  write_direct("\n");
}

void write_crash_frames(const void* thread_context) {
  load_symbols_on_demand();
  CrashFrameRuns runs(
      [](uint64 address, int32 repeat_count, void*) { write_crash_frame(address, repeat_count); },
      nullptr);
  platform::walk_stack_from(
      thread_context,
      [](uint64 address, void* data) { static_cast<CrashFrameRuns*>(data)->add(address); }, &runs);
  runs.finish();
}

void crash_handler(platform::CrashKind kind, uint64 fault_address, const void* thread_context) {
  if (kind == platform::CrashKind::StackOverflow) {
    write_direct("Stack overflow (e.g., infinite or very deep recursion)\n");
  } else {
    write_direct("Invalid memory access (C0000005) at address %p\n",
                 {DirectArg::address(fault_address)});
  }
  write_crash_frames(thread_context);
  platform::exit_now(1);
}

void invalid_parameter_handler(const String* expression) {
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
