#include "errors/errors.h"
#include "runtime/call_stack.h"

Exception::~Exception() = default;

void raise_error(Exception& error) {
  if (!error.call_stack) error.call_stack = std::make_shared<CallStack>(capture_call_stack());
  error.throw_self();
  // throw_self always throws; the compiler cannot see that through the virtual call.
  __builtin_unreachable();
}
