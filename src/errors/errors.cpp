#include "errors/errors.h"

#include <new>

#include "errors/call_stack.h"

Exception::~Exception() = default;

void raise(Exception&& error) {
  if (!error.call_stack) {
    try {
      error.call_stack = std::make_shared<CallStack>(capture_call_stack());
    } catch (const std::bad_alloc&) {
      // Out of memory: the error itself matters more than where it came from, and still
      // goes out, only without its frames.
    }
  }
  error.throw_self();
  // throw_self always throws; the compiler cannot see that through the virtual call.
  __builtin_unreachable();
}

CaughtFailure caught_failure() {
  // The failure being handled, thrown again as it is: nothing is copied or allocated.
  try {
    throw;
  } catch (const Exception& error) {
    return {&error, nullptr};
  } catch (const std::exception& failure) {
    return {nullptr, failure.what()};
  } catch (...) {
    return {nullptr, nullptr};
  }
}
