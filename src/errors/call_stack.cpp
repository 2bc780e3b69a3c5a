#include "errors/call_stack.h"

#include "platform/symbols.h"

namespace {
CapturePreparation capture_preparation = nullptr;
}  // namespace

void set_capture_preparation(CapturePreparation prepare) {
  capture_preparation = prepare;
}

CallStack capture_call_stack() {
  if (capture_preparation != nullptr) capture_preparation();
  return CallStack{platform::walk_stack(), std::nullopt};
}
