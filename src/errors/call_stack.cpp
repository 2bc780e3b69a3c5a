/*
 * Keeps one optional preparation hook in a file-wide pointer and runs it before each capture walks
 * the calling thread's stack.
 */
#include "errors/call_stack.h"

#include "platform/symbols.h"

namespace {
CapturePreparation capture_preparation = nullptr;
}  // namespace

CapturePreparation set_capture_preparation(CapturePreparation prepare) {
  const CapturePreparation previous = capture_preparation;
  capture_preparation = prepare;
  return previous;
}

CallStack capture_call_stack() {
  if (capture_preparation != nullptr) capture_preparation();
  return CallStack{platform::walk_stack(), std::nullopt};
}
