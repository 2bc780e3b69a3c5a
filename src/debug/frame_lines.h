#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/types.h"
#include "errors/call_stack.h"
#include "platform/process.h"

// The report lines of a call stack, made once and then kept with it.
const std::vector<String>& frame_lines(CallStack& stack);

// Frames whose source file is that of one of these code addresses are left out of frame
// lines, so that the machinery capturing a stack never shows in it. A file is named by the
// exact text the line information gives for the address, which is only known to the symbol
// handler (a cross-built program may see its build paths in another form), so the texts
// are looked up when frame lines are first made.
void hide_source_files_of(std::vector<uint64> code_addresses);

// One code address in each source file of the capture machinery: the raise step, the call
// stack capture and the platform's stack walk. (Decoding runs after the capture, so none of
// its frames is ever in a captured stack.)
std::vector<uint64> capture_machinery_code();

// Frame paths below this directory are shown relative to it; none shows them unchanged.
void set_startup_directory(std::optional<String> directory);

// What the symbol handler tells of one address.
struct FrameFacts {
  String file;  // "??" when unknown
  int32 line;   // 0 when unknown
  std::optional<String> function;
};

struct FrameLineSettings {
  std::vector<String> hidden_source_files;
  std::optional<String> startup_directory;
  platform::PathRules path_rules;
  bool full_info;
};

// The frame lines of addresses as decode describes them, under settings.
std::vector<String> make_frame_lines(const std::vector<uint64>& addresses,
                                     const std::function<FrameFacts(uint64)>& decode,
                                     const FrameLineSettings& settings);

// The part of path below directory, or none when path does not lie below it.
std::optional<String> path_below(const String& path, const String& directory,
                                 platform::PathRules rules);
