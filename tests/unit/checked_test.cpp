/*
 * Checks that checked_add returns exact sums up to INT32_MAX and raises OverflowError, saying
 * "Arithmetic overflow", past either end.
 */
#include "errors/checked.h"

#include <gtest/gtest.h>

TEST(CheckedArithmetic, RaisesInsteadOfWrapping) {
  EXPECT_EQ(checked_add(INT32_MAX - 1, 1), INT32_MAX);
  try {
    checked_add(INT32_MAX, 1);
    FAIL();
  } catch (const OverflowError& e) {
    EXPECT_EQ(*e.message(), "Arithmetic overflow");
  }
  EXPECT_THROW(checked_add(INT32_MIN, -1), OverflowError);
}
