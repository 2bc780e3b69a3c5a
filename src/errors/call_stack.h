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

// The calling thread's stack, from the calling point outward. Only addresses are kept; the
// names behind them are looked up when a report needs them.
CallStack capture_call_stack();

// Runs before each capture. The symbol handler starts the first time a stack is taken
// (Windows' stack walk cannot step without it), and its start, which may fail and is then
// reported with frame lines, belongs to the layer above; that layer puts it here during
// start-up. Until then a capture walks without it. Gives back the one it replaces.
using CapturePreparation = void (*)();
CapturePreparation set_capture_preparation(CapturePreparation prepare);
