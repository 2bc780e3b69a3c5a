#include <gtest/gtest.h>

#include <cstdio>

#include "debug/debug_support.h"

// GoogleTest's own main ends with 0 when cases were skipped; CTest would then show the
// suite as passed. A suite in which every case that ran passed but some were skipped ends
// with 77 instead, which CTest shows as skipped (SKIP_RETURN_CODE).
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // As the tool's start-up does: the symbol handler starts with the first stack taken.
  install_debug_support();
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  if (all.test_to_run_count() == 0) {
    std::fputs("no case ran\n", stderr);
    return 1;
  }
  return all.skipped_test_count() > 0 ? 77 : 0;
}
