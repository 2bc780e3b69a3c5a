#pragma once

// Stack walking and the symbol handler: code addresses of the running thread, and the
// function names, source lines and modules behind them. A failure comes back as the Windows
// error code it would have on Windows, in a Result; the layers above make the messages.

#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/result.h"

namespace platform {

// The calling thread's stack, from the caller of this function outward: one code address a
// frame, innermost first.
std::vector<uint64> walk_stack();

// Walks the stack of a thread stopped by a crash, from the faulting frame outward, handing
// each frame's address to visit. thread_context is the context the crash handler was given.
// Allocates nothing itself, so it may run inside a signal handler.
using FrameVisitor = void (*)(uint64 address, void* data);
void walk_stack_from(const void* thread_context, FrameVisitor visit, void* data);

// The executable's own file, or none when the system cannot say.
std::optional<String> executable_path();

// The directory of the real file behind path (symbolic links followed), or none.
std::optional<String> real_directory(const String& path);

// Starts the symbol handler for every module of the process, looking for symbol files in
// search_path first; a failure is its Windows error code.
Result<void> initialize_symbols(const std::optional<String>& search_path);

// The source file and line of the code at address; none without line information.
struct SourceLine {
  String file;
  int32 line;
};
std::optional<SourceLine> source_line_at(uint64 address);

// The function containing address and how far into it address lies.
struct SymbolName {
  String name;
  int64 displacement;
};
std::optional<SymbolName> symbol_at(uint64 address);

// The image file of the module containing address and the address's offset in it.
struct ModuleOffset {
  String path;
  uint64 offset;
};
std::optional<ModuleOffset> module_at(uint64 address);

}  // namespace platform
