/*
 * Checks that raise keeps the call stack recorded by the first raise when the same error is raised
 * again. Also checks that caught_failure, called inside a catch-all, sorts the current exception
 * into one of this program's errors, a standard library exception with its text, or neither.
 */
#include "errors/errors.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "errors/call_stack.h"
#include "test_support.h"

TEST(RaiseStep, KeepsTheCallStackOfTheFirstRaise) {
  bool reached_the_root = false;
  try {
    try {
      raise(IndexError("first"));
      FAIL() << "raise returned";
    } catch (IndexError& e) {
      ASSERT_NE(e.call_stack, nullptr);
      // The stack's address is saved because e is moved from next; the rethrown copy must hold the
      // same pointer, showing no fresh stack was recorded.
      const CallStack* first = e.call_stack.get();
      try {
        raise(std::move(e));
        FAIL() << "raise returned";
      } catch (const IndexError& again) {
        EXPECT_EQ(again.call_stack.get(), first);
        // Rethrown as is, it reaches the outer handler as the Exception base with its kind name
        // intact.
        throw;
      }
    }
  } catch (const Exception& e) {
    EXPECT_STREQ(e.kind_name(), "IndexError");
    reached_the_root = true;
  }
  // Without this flag a rethrow that never reached the outer handler would pass unnoticed.
  EXPECT_TRUE(reached_the_root);
}

TEST(CaughtFailure, TellsOurErrorsTheLibrarysFailuresAndOthersApart) {
  struct Case {
    void (*thrower)();
    const char* kind;          // of our own error, or none
    const char* foreign_text;  // or none
  };
  const std::vector<Case> cases = {
      {[] { throw IndexError("ours"); }, "IndexError", nullptr},
      {[] { throw std::length_error("the library's"); }, nullptr, "the library's"},
      {[] { throw 42; }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    try {
      c.thrower();
      FAIL() << "nothing thrown";
    } catch (...) {
      const CaughtFailure failure = caught_failure();
      if (c.kind != nullptr) {
        ASSERT_NE(failure.error, nullptr);
        EXPECT_STREQ(failure.error->kind_name(), c.kind);
        EXPECT_EQ(*failure.error->message(), "ours");
      } else {
        EXPECT_EQ(failure.error, nullptr);
      }
      EXPECT_STREQ(failure.foreign_text, c.foreign_text);
    }
  }
}
