#include "errors/call_stack.h"

#include <gtest/gtest.h>

#include "errors/errors.h"

namespace {

// Raises from a frame of its own, so that the report has a line of this file to name.
[[gnu::noinline]] void raise_from_test_function() {
  raise(ArgumentError("from a test"));
}

}  // namespace

TEST(CaptureCallStack, RunsThePreparationBeforeEachCapture) {
  // The symbol handler's start goes here: on Windows the walk cannot step without it.
  static int32 prepared;
  prepared = 0;
  const CapturePreparation previous = set_capture_preparation([] { ++prepared; });
  const CallStack first = capture_call_stack();
  try {
    raise_from_test_function();
  } catch (const ArgumentError&) {
  }
  set_capture_preparation(previous);
  EXPECT_EQ(prepared, 2) << "one capture, one raise";
  EXPECT_FALSE(first.addresses.empty());
}
