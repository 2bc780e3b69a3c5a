#pragma once

#include <optional>
#include <vector>

#include "base/types.h"

// The code addresses of a thread's stack at one moment, innermost first, and the report
// lines made from them once a report first needs them.
class CallStack {
 public:
  std::vector<uint64> addresses;
  std::optional<std::vector<String>> lines;
};

CallStack capture_call_stack();

// The report lines of a call stack, made once and then kept with it.
const std::vector<String>& frame_lines(CallStack& stack);
