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

// Runs before each capture; the debug layer puts the symbol handler's start here. It must
// stay: the handler starts at the first stack taken, since Windows' stack walk steps through
// nothing without it (with VORLAN_LOAD_DEBUG_INFO "0" a report there has no frames at all),
// and a failed start is reported then, with frame lines, which only the layer above can
// make. Until it is put here a capture walks without it. Gives back the one it replaces.
using CapturePreparation = void (*)();
CapturePreparation set_capture_preparation(CapturePreparation prepare);
