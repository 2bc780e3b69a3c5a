/*
 * Checks that Slice::view returns a view only when its start and count stay inside the bytes, and
 * raises IndexError otherwise.
 */
#include "errors/slice.h"

#include <gtest/gtest.h>

#include "errors/errors.h"

TEST(SliceView, StaysInsideItsBytes) {
  uint8 bytes[8] = {};
  const Slice slice(bytes, 8);
  // Starting at the very end with no bytes is allowed.
  EXPECT_EQ(slice.view(8, 0).size(), 0);
  EXPECT_EQ(slice.view(2, 6).data(), bytes + 2);
  for (const auto& [start, count] :
       std::vector<std::pair<int32, int32>>{{0, 9}, {9, 0}, {-1, 1}, {4, -1}}) {
    try {
      slice.view(start, count);
      FAIL() << start << "," << count;
    } catch (const IndexError& e) {
      EXPECT_EQ(*e.message(), "Index out of bounds");
    }
  }
}
