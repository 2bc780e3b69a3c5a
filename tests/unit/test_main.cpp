#include <gtest/gtest.h>

#include <cstdio>

#include "debug/debug_support.h"

// GoogleTest's own main ends with 0 when cases were skipped; CTest would then show the
// suite as passed. A suite in which every case that ran passed but some were skipped ends
// with 77 instead, which CTest shows as skipped (SKIP_RETURN_CODE).
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // As the tool's start-up does, but for what belongs to a run of the tool: frame paths stay
  // as built, the symbol handler starts with the first stack taken, and the C runtime's
  // answers to bad arguments (a released descriptor's close) are what some cases look at.
  DebugSupportOptions options;
  options.invalid_parameter_reporter = false;
  options.take_startup_directory = false;
  options.load_symbols_at_start_up = false;
  install_debug_support(options);
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  if (all.test_to_run_count() == 0) {
    std::fputs("no case ran\n", stderr);
    return 1;
  }
  return all.skipped_test_count() > 0 ? 77 : 0;
}
