#include "runtime/call_stack.h"

// Stack walking and symbol decoding are not wired in yet: a CallStack is recorded without
// addresses, so reports carry no frame lines. Everything that prints frames already goes
// through frame_lines, which is where decoding will plug in.
CallStack capture_call_stack() {
  return CallStack{};
}

const std::vector<String>& frame_lines(CallStack& stack) {
  if (!stack.lines) stack.lines.emplace();
  return *stack.lines;
}
